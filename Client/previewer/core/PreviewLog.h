#pragma once
// The previewer's lines in the progress log: "BEGIN - frmPreview.<proc>(<args>)",
// "END - frmPreview.<proc>(...)", "ERROR - frmPreview.<proc>(...) - <number> : <text>",
// and trace lines "frmPreview.<proc> -- <text>". Written only with logging on.
#include <exception>
#include <string>
#include <string_view>

namespace qv::preview {

void LogBegin(std::string_view proc, std::string_view args = "");
void LogEnd(std::string_view proc);
void LogError(std::string_view proc, long number, std::string_view description);
void LogError(std::string_view proc, const std::exception& e);
void LogTrace(std::string_view proc, std::string_view text);
// A line written as it is.
void LogRaw(std::string_view text);

inline const char* BoolText(bool b) {
    return b ? "True" : "False";
}

}  // namespace qv::preview
