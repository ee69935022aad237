#pragma once
// The command texts of the conversation with the external PDF viewer, built by the
// client and read by the viewer bridge:
//   "[]"                                             makes the viewer ready
//   "[FileOpenEx(\"<document>\")]"                   opens a document for viewing
//   "[FilePrintToEx(\"<document>\" \"<device>\" \"<driver>\" \"<port>\")]"
//                                                    prints a document on a printer
//   "[AppExit()]"                                    closes the viewer
// An argument is written between double quotes; a double quote inside it is written
// twice, so any path (spaces, quotes, brackets, any UTF-8) travels whole.
#include <optional>
#include <string>
#include <vector>

namespace qv::acrobat {

inline constexpr const char* kReadyCommand = "[]";
inline constexpr const char* kAppExitCommand = "[AppExit()]";

// '"' + text with every '"' doubled + '"'.
std::string quoteArgument(const std::string& text);
std::string FileOpenExCommand(const std::string& documentPath);
std::string FilePrintToExCommand(const std::string& documentPath, const std::string& deviceName,
                                 const std::string& driverName, const std::string& port);

struct Command {
    std::string name;  // "" for the empty command "[]"
    std::vector<std::string> args;
};

// Reads a command text: one or more "[...]" in a row, blanks between them allowed.
// Arguments are quoted texts (a doubled quote inside stands for one) or bare words,
// separated by blanks or commas. nullopt and why when the text is not well formed.
std::optional<std::vector<Command>> parseCommands(const std::string& text, std::string* why = nullptr);

}  // namespace qv::acrobat
