#include "Client/acrobat/AcrobatSources.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "Client/core/Settings.h"
#include "platform/desktop/Browser.h"
#include "platform/system/Process.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Environment.h"

namespace qv::acrobat {

std::string RemoveQuotes(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '"') {
            out += c;
        }
    }
    return out;
}

std::string TrimSpaces(const std::string& text) {
    const size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos) {
        return "";
    }
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

std::string ProgramOfOpenCommand(const std::string& value) {
    const size_t percent = value.rfind('%');
    if (percent == std::string::npos) {
        return TrimSpaces(RemoveQuotes(value));
    }
    // Drops the character before the "%" (the opening quote of "%1") and what follows.
    const size_t keep = percent == 0 ? 0 : percent - 1;
    return TrimSpaces(RemoveQuotes(value.substr(0, keep)));
}

std::string AppPathFromRegistry(const Settings& settings, const std::function<bool(const std::string&)>& fileExists,
                                const std::function<void(const std::string&)>& log) {
    std::string value;
    bool found = settings.ReadRegistryValue(reg::Root::LocalMachine, kOpenCommandKey, "", value);
    if (!found) {
        found = settings.ReadRegistryValue(reg::Root::LocalMachine, kOpenCommandKey7, "", value);
    }
    std::string path;
    if (found) {
        path = ProgramOfOpenCommand(value);
    } else {
        if (log) {
            log("Function GetAcrobatAppPath : Null Value");
        }
        if (settings.ReadRegistryValue(reg::Root::ClassesRoot, kServerClsidKey, "", value)) {
            std::string candidate = TrimSpaces(RemoveQuotes(value));
            if (!candidate.empty() && fileExists && fileExists(candidate)) {
                path = candidate;
            }
        }
    }
    return RemoveQuotes(path);
}

std::string DecimalSeparator(const Settings& settings) {
    const std::string osText = TrimSpaces(settings.GetSetting(kApp, kSectionSettings, "OSVersion", "3"));
    double os = 3;
    try {
        size_t used = 0;
        os = std::stod(osText, &used);
        if (used != osText.size()) {
            os = 3;
        }
    } catch (...) {
        os = 3;
    }
    std::string separator = ".";
    if (os < 4) {
        if (auto windir = sys::getEnv("WINDIR"); windir && !windir->empty()) {
            separator = ini::readString(sys::withTrailingSlash(*windir) + "win.ini", "intl", "sDecimal", ".");
        }
    } else {
        std::string value;
        separator = settings.ReadRegistryValue(reg::Root::CurrentUser, kInternationalKey, "sDecimal", value)
                        ? value
                        : std::string();
    }
    // An unreadable separator would glue the version's digits together ("7.0" read
    // as 70): the version is then read with the point.
    return separator.empty() ? "." : separator;
}

int16_t VersionFromText(const std::string& text, const std::string& separatorIn) {
    const std::string separator = separatorIn.empty() ? "." : separatorIn;
    std::string t;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            t += separator;
        } else {
            t += text[i];
        }
    }
    // Blanks around the number are allowed, as the locale's conversion allows them.
    const size_t a = t.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return kUnreadableVersion;
    }
    t = t.substr(a, t.find_last_not_of(" \t") - a + 1);
    size_t i = 0;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') {
        negative = t[i] == '-';
        ++i;
    }
    std::string whole, fraction;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
        whole += t[i++];
    }
    if (t.compare(i, separator.size(), separator) == 0 && i < t.size()) {
        i += separator.size();
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            fraction += t[i++];
        }
    }
    if (i != t.size() || (whole.empty() && fraction.empty()) || whole.size() > 9) {
        return kUnreadableVersion;
    }
    double v = std::stod((whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction.substr(0, 15)));
    if (negative) {
        v = -v;
    }
    const double rounded = std::nearbyint(v);  // the default rounding mode: halves to even
    if (rounded < std::numeric_limits<int16_t>::min() || rounded > std::numeric_limits<int16_t>::max()) {
        return kUnreadableVersion;
    }
    return static_cast<int16_t>(rounded);
}

std::string VersionTextFromRegistry(const Settings& settings) {
    std::string value;
    if (!settings.ReadRegistryValue(reg::Root::ClassesRoot, kVersionKey, "", value) || value.empty()) {
        value.clear();
        settings.ReadRegistryValue(reg::Root::ClassesRoot, kVersionKeyFdf, "", value);
    }
    return value;
}

PdfApplication RegistryApplication(const std::string& program) {
    return PdfApplication{program, {program, "%f"}, "registry"};
}

const std::vector<std::string>& KnownPdfViewers() {
    static const std::vector<std::string> kViewers = {"evince", "okular",  "atril", "qpdfview",
                                                      "xreader", "zathura", "mupdf", "xpdf"};
    return kViewers;
}

std::optional<PdfApplication> DesktopPdfApplication() {
    if (auto entry = desktop::defaultApplicationFor("application/pdf")) {
        const std::string program = sys::findProgram(entry->argv.front());
        if (!program.empty()) {
            return PdfApplication{program, entry->argv, "desktop entry " + entry->desktopId};
        }
    }
    for (const std::string& name : KnownPdfViewers()) {
        const std::string program = sys::findProgram(name);
        if (!program.empty()) {
            return PdfApplication{program, {program, "%f"}, "PATH"};
        }
    }
    return std::nullopt;
}

std::vector<std::string> CommandLineFor(const PdfApplication& app, const std::string& documentPath) {
    return desktop::commandFor(desktop::DesktopCommand{app.origin, app.argv}, documentPath);
}

}  // namespace qv::acrobat
