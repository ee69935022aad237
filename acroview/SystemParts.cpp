/*
 * Implements the bridge's system parts. ChildProcesses spawns viewers and checks them with
 * non-blocking waitpid every 20 ms, and both end and running are built on waitEnded.
 * printThroughCups checks the printer, sets a .pcf settings file only for the length of the
 * submission, and turns a refused job into a message. findApplication prefers the registry's
 * program to the desktop's.
 */
#include "acroview/SystemParts.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstring>

#include "Client/core/Settings.h"
#include "platform/system/Process.h"
#include "platform/tiller/Tiller.h"

namespace qv::acroview {
namespace {

// nanosleep writes what is left back into t, so a sleep cut short by a signal resumes for the rest
// only; 1500 ms becomes 1 s plus 500000000 ns.
void sleepMs(uint32_t ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace

int ChildProcesses::start(const std::vector<std::string>& argv, std::string& why) {
    if (argv.empty()) {
        why = "no command";
        return -1;
    }
    const std::vector<std::string> args(argv.begin() + 1, argv.end());
    const int pid = sys::spawnChild(argv.front(), args);
    if (pid < 0) {
        why = "it could not be executed";
    }
    return pid;
}

std::optional<int> ChildProcesses::waitEnded(int pid, uint32_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        // WNOHANG makes each check return at once, and 0 means still running; with ms 0 the
        // deadline has already passed after one check, so that is a single poll.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return sys::exitCodeOf(status);
        }
        if (r < 0 && errno != EINTR) {
            return -1;  // not our child any more
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        sleepMs(20);
    }
}

void ChildProcesses::end(int pid) {
    // When SIGTERM cannot be sent, one poll still reaps the child if it has already ended.
    if (::kill(pid, SIGTERM) != 0) {
        waitEnded(pid, 0);
        return;
    }
    // Up to 3 s for a clean exit, then SIGKILL and up to 3 s more for the reap, so end blocks
    // about 6 s at most.
    if (!waitEnded(pid, 3000)) {
        ::kill(pid, SIGKILL);
        waitEnded(pid, 3000);
    }
}

bool ChildProcesses::running(int pid) {
    return !waitEnded(pid, 0).has_value();
}

std::string printThroughCups(const std::string& printer, const std::string& document,
                             const bus::PrintOptions& options) {
    tiller::PrinterSystem& printers = tiller::printers();
    std::string error;
    if (!printers.printerExists(printer, error)) {
        return "The printer \"" + printer + "\" cannot be used: " + error;
    }
    std::string settingsFile;
    const size_t dot = document.find_last_of('.');
    // Used only without client options and only when the last dot lies in the file name: /d/Job
    // 7.pdf gives /d/Job 7.pcf, while /d/v.1/doc gives none.
    if (options.empty() && dot != std::string::npos && document.find('/', dot) == std::string::npos) {
        const std::string candidate = document.substr(0, dot) + ".pcf";
        if (isRegularFile(candidate)) {
            settingsFile = candidate;
        }
    }
    uint8_t buffer[tiller::kDevModeBufferSize] = {};
    // setDevProp reports success as 1; otherwise the buffer holds the text quoted in the answer.
    if (!settingsFile.empty() && tiller::setDevProp(settingsFile.c_str(), printer.c_str(), buffer) != 1) {
        return "The job's printer settings cannot be used on \"" + printer +
               "\": " + reinterpret_cast<const char*>(buffer);
    }
    const size_t slash = document.find_last_of('/');
    const std::string title = slash == std::string::npos ? document : document.substr(slash + 1);
    const tiller::SubmitResult result =
        printers.submitFile(printer, document, title, options.empty() ? tiller::heldOptions(printer) : options);
    // The property is undone whether or not the job was taken.
    if (!settingsFile.empty()) {
        uint8_t unsetBuffer[tiller::kDevModeBufferSize] = {};
        tiller::unsetDevProp(settingsFile.c_str(), printer.c_str(), unsetBuffer);
    }
    if (result.jobId == 0) {
        return "The printer \"" + printer + "\" did not take \"" + title + "\": " + result.error;
    }
    return "";
}

std::optional<acrobat::PdfApplication> findApplication(const Settings& settings) {
    const std::string program = acrobat::AppPathFromRegistry(settings, isRegularFile);
    if (!program.empty()) {
        return acrobat::RegistryApplication(program);
    }
    return acrobat::DesktopPdfApplication();
}

}  // namespace qv::acroview
