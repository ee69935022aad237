#pragma once
// Where the external PDF viewer is named: the registry sources for its program and
// version, and the desktop's PDF application when the registry names none.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {
class Settings;
}

namespace qv::acrobat {

inline constexpr const char* kOpenCommandKey = "SOFTWARE\\Classes\\AcroExch.Document\\shell\\open\\command";
inline constexpr const char* kOpenCommandKey7 = "SOFTWARE\\Classes\\AcroExch.Document.7\\shell\\open\\command";
inline constexpr const char* kServerClsidKey = "CLSID\\{B801CA65-A1FC-11D0-85AD-444553540000}\\LocalServer32";
inline constexpr const char* kVersionKey = "CLSID\\{B801CA65-A1FC-11D0-85AD-444553540000}\\AcrobatVersion";
inline constexpr const char* kVersionKeyFdf = "AcroExch.FDFDoc\\AcrobatVersion";
inline constexpr const char* kInternationalKey = "Control Panel\\International";

// The version a text that is not a number gives.
inline constexpr int16_t kUnreadableVersion = 6;

std::string RemoveQuotes(const std::string& text);
std::string TrimSpaces(const std::string& text);

// The program of an open command: everything before the character that precedes the
// last "%" (a quoted program path, a space and a quoted %1 give the path), without
// quotes and surrounding spaces. A value without "%" is taken whole.
std::string ProgramOfOpenCommand(const std::string& value);

// The registry sources of the program path, in their order: the two open commands,
// then the server class's program (kept only when fileExists says it is there).
// log receives "Function GetAcrobatAppPath : Null Value" when neither open command is
// found. "" when no source names a program.
std::string AppPathFromRegistry(const Settings& settings, const std::function<bool(const std::string&)>& fileExists,
                                const std::function<void(const std::string&)>& log = {});

// The decimal separator the version text is read with: from win.ini's [intl] when
// "OSVersion" is below 4 and WINDIR is set, from the user's "Control Panel\International"
// otherwise; "." when neither says.
std::string DecimalSeparator(const Settings& settings);

// The version text read as a number with the separator (every "." in it becomes the
// separator first), rounded to the nearest 16-bit integer with halves to the even
// neighbour; kUnreadableVersion when it is not a number or does not fit.
int16_t VersionFromText(const std::string& text, const std::string& separator);

// The version text of the registry sources ("" when neither has one).
std::string VersionTextFromRegistry(const Settings& settings);

// A PDF application found on this desktop and how it is started.
struct PdfApplication {
    std::string program;            // its path
    std::vector<std::string> argv;  // the command, with %f %F %u %U where the document goes
    std::string origin;             // where it was found, for the log
};

// The PDF application when the registry names a program: that program with the document.
PdfApplication RegistryApplication(const std::string& program);
// The desktop's default for application/pdf (its desktop entry's Exec line), else the
// first of the Debian PDF viewers found on PATH.
std::optional<PdfApplication> DesktopPdfApplication();
// The Debian PDF viewers looked for on PATH, in order.
const std::vector<std::string>& KnownPdfViewers();
// The command that opens the document: the field codes %f %F %u %U (the first of them)
// become the document, the other codes go; without a code the document comes last.
std::vector<std::string> CommandLineFor(const PdfApplication& app, const std::string& documentPath);

}  // namespace qv::acrobat
