/*
 * Builds the previewer's log lines from a kind, a procedure name and its details, and hands each
 * line to Trace. LogBegin passes +1 and LogEnd passes -1 to Trace, while error, trace and raw
 * lines pass nothing; the save command pairs each LogBegin with one LogEnd on every path.
 */
#include "Client/previewer/core/PreviewLog.h"

#include "Client/core/ProgressLog.h"
#include "Client/previewer/core/PreviewError.h"

namespace qv::preview {

namespace {
std::string head(std::string_view kind, std::string_view proc) {
    std::string line(kind);
    line += " - frmPreview.";
    line += proc;
    return line;
}
}  // namespace

void LogBegin(std::string_view proc, std::string_view args) {
    std::string line = head("BEGIN", proc);
    line += "(";
    line += args;
    line += ")";
    Trace(line, +1);
}

void LogEnd(std::string_view proc) {
    Trace(head("END", proc) + "(...)", -1);
}

void LogError(std::string_view proc, long number, std::string_view description) {
    std::string line = head("ERROR", proc) + "(...) - " + std::to_string(number) + " : ";
    line += description;
    Trace(line);
}

// The logged number comes from errorNumber: a PreviewError keeps its own number, and any other
// exception gets 7, 5 or 51.
void LogError(std::string_view proc, const std::exception& e) {
    LogError(proc, errorNumber(e), e.what());
}

void LogTrace(std::string_view proc, std::string_view text) {
    std::string line = "frmPreview.";
    line += proc;
    line += " -- ";
    line += text;
    Trace(line);
}

void LogRaw(std::string_view text) {
    Trace(text);
}

}  // namespace qv::preview
