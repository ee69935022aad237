/*
 * Carries out command text for a PDF viewer. Execute parses the text, forgets viewers that have
 * ended, then runs the commands in order; it stops at the first failure and returns its message,
 * or "" when every command succeeds. Opening finds an application through the dependencies, starts
 * it, and keeps its process when it does not end at once. Printing goes to the print dependency.
 * AppExit ends the kept viewers and sets the exit flag. Every outside effect goes through
 * Dependencies, which the caller supplies.
 */
#include "acroview/Bridge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "Client/acrobat/DdeCommand.h"
#include "platform/system/Process.h"

namespace qv::acroview {
namespace {

std::string lower(std::string s) {
    // Lower-cases byte by byte through unsigned char, so a byte above 127 never reaches tolower as
    // a negative value.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Names joined with ", " for the error message, e.g. "a, b".
std::string knownViewers() {
    std::string out;
    for (const std::string& name : acrobat::KnownPdfViewers()) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

}  // namespace

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows symlinks, so a link to a regular file passes, while directories and missing
    // paths do not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Bridge::Bridge(Dependencies deps) : deps_(std::move(deps)) {}

void Bridge::log(const std::string& line) const {
    if (deps_.log) {
        deps_.log(line);
    }
}

std::string Bridge::Execute(const std::string& text, const bus::PrintOptions& options) {
    std::string why;
    auto commands = acrobat::parseCommands(text, &why);
    // Text that cannot be parsed runs none of its commands.
    if (!commands) {
        log("refused a command text that cannot be read (" + why + ")");
        return "The command text cannot be read: " + why + ".";
    }
    // Forgetting ended processes first leaves opened_ holding only live viewers when a later
    // AppExit uses it.
    Reap();
    for (const acrobat::Command& c : *commands) {
        // Names compare case-insensitively, but the argument count must match exactly or the
        // command is unknown.
        const std::string name = lower(c.name);
        std::string failure;
        if (name.empty()) {
            continue;  // "[]": ready
        } else if (name == "fileopenex" && c.args.size() == 1) {
            failure = open(c.args[0]);
        } else if (name == "fileprinttoex" && c.args.size() == 4) {
            // Of the four arguments, only the document and the printer are passed on.
            failure = print(c.args[0], c.args[1], options);
        } else if (name == "appexit" && c.args.empty()) {
            CloseAll();
            // The flag is raised after the viewers end; later commands in the same text still run.
            exit_ = true;
        } else {
            failure = "The command " + c.name + " with " + std::to_string(c.args.size()) +
                      " argument(s) is not known to the PDF viewer bridge.";
        }
        // The first failure ends the run; the commands after it are not executed.
        if (!failure.empty()) {
            log(failure);
            return failure;
        }
    }
    return "";
}

std::string Bridge::open(const std::string& document) {
    // Only absolute paths are accepted, so a relative name is refused before any file check.
    if (document.empty() || document.front() != '/') {
        return "The document path \"" + document + "\" is not a full path.";
    }
    if (!isRegularFile(document)) {
        return "The document \"" + document + "\" cannot be found.";
    }
    // A missing findApplication dependency counts the same as finding no application.
    std::optional<acrobat::PdfApplication> app = deps_.findApplication ? deps_.findApplication() : std::nullopt;
    if (!app) {
        return "No PDF application was found: none is named in the registry, the desktop has no default for "
               "application/pdf and none of " +
               knownViewers() + " is installed.";
    }
    if (!sys::isExecutable(app->program)) {
        return "The PDF application \"" + app->program + "\" (" + app->origin + ") cannot be started: there is no "
               "such program.";
    }
    const std::vector<std::string> argv = acrobat::CommandLineFor(*app, document);
    std::string why;
    // A negative pid means the start failed, and why then holds the reason.
    const int pid = deps_.processes->start(argv, why);
    if (pid < 0) {
        return "The PDF application \"" + app->program + "\" cannot be started: " + why;
    }
    log("opened \"" + document + "\" with " + app->program + " (" + app->origin + "), process " + std::to_string(pid));
    // An application that fails ends at once; one that handed the document to a
    // running instance of itself ends at once with success.
    if (auto code = deps_.processes->waitEnded(pid, deps_.watchMs)) {
        if (*code != 0) {
            return "The PDF application \"" + app->program + "\" ended at once (exit code " + std::to_string(*code) +
                   ") without showing \"" + document + "\".";
        }
        return "";
    }
    // Only viewers still running after the watch period are kept for CloseAll.
    opened_.push_back(pid);
    return "";
}

std::string Bridge::print(const std::string& document, const std::string& printer,
                          const bus::PrintOptions& options) {
    if (document.empty() || document.front() != '/' || !isRegularFile(document)) {
        return "The document \"" + document + "\" cannot be found.";
    }
    if (printer.empty()) {
        return "No printer was named for \"" + document + "\".";
    }
    // Without a print dependency, every print command fails with this message.
    if (!deps_.print) {
        return "The PDF viewer bridge cannot print.";
    }
    // Success is an empty message; anything else is returned unchanged to Execute as the failure.
    const std::string failure = deps_.print(printer, document, options);
    if (failure.empty()) {
        log("printed \"" + document + "\" on " + printer);
    }
    return failure;
}

void Bridge::Reap() {
    // Drops the pids whose processes have ended and keeps the rest in order.
    opened_.erase(std::remove_if(opened_.begin(), opened_.end(),
                                 [this](int pid) { return !deps_.processes->running(pid); }),
                  opened_.end());
}

void Bridge::CloseAll() {
    // Only processes still running are ended, but the list is emptied either way.
    for (int pid : opened_) {
        if (deps_.processes->running(pid)) {
            log("closing process " + std::to_string(pid));
            deps_.processes->end(pid);
        }
    }
    opened_.clear();
}

}  // namespace qv::acroview
