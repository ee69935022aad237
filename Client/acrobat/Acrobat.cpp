/*
 * Drives the external PDF viewer through a bridge program and a conversation on the bus. send,
 * behind both DoDDE and PrintToPrinter2, works in three steps. It starts the bridge hidden when
 * asked and AcrobatIsRunning says no, then keeps trying to open the conversation within the
 * AcrobatDDEWait limit. Finally it executes the command and keeps any failure text in problem_.
 * FindAcrobatReader sets path_ and version_, which AcrobatIsRunning and CloseAcrobat read later.
 * The wait and the program name are read from settings once, cached and written back. IsFirstRun
 * carries version 7's first-use state. Each std::function dependency is checked before use and has
 * a fallback or is skipped.
 */
#include "Client/acrobat/Acrobat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "Client/acrobat/AcrobatSources.h"
#include "Client/acrobat/DdeCommand.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/resources/StringTable.h"
#include "platform/clock/Clock.h"

namespace qv::acrobat {
namespace {

// Booleans are written as "True" and "False" in the trace.
const char* vbBool(bool b) {
    return b ? "True" : "False";
}

std::string timeText(const Clock& clock) {
    const LocalTime t = clock.localNow();
    char buf[16];
    // Taking each field modulo 100 bounds its width, so "HH:MM:SS" always fits the 16-byte buffer.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return buf;
}

// Returns the text after the last '/', or the whole path when it has none; "/a/b" gives "b".
std::string lastPart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Acrobat::Acrobat(Dependencies deps) : deps_(std::move(deps)) {}

void Acrobat::pause(uint32_t ms) {
    // The injected wait is used when it is set, so the program's events keep running; otherwise
    // the clock blocks for the whole pause.
    if (deps_.wait) {
        deps_.wait(ms);
    } else {
        deps_.clock->sleepMs(ms);
    }
}

bool Acrobat::fileExists(const std::string& path) const {
    if (deps_.fileExists) {
        return deps_.fileExists(path);
    }
    // The fallback is true only for a non-empty path that names a regular file, so a directory
    // counts as missing.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t Acrobat::ddeWait() {
    // Zero means the setting has not been read yet; a valid value is never zero, so it is read
    // only once.
    if (ddeWait_ == 0) {
        const std::string text = deps_.settings->GetSetting(kApp, kSectionSettings, "AcrobatDDEWait", "5000");
        long value = 0;
        try {
            size_t used = 0;
            // stol reads leading digits and stops at the first non-digit, so "3000 ms" gives 3000.
            // Text with no number throws, which becomes 0 and then 5000.
            value = std::stol(TrimSpaces(text), &used);
        } catch (...) {
            value = 0;
        }
        // A wait that is not a positive number of milliseconds would either never
        // wait or never end: the usual 5000 ms is used.
        if (value <= 0 || value > 600000) {
            value = 5000;
        }
        ddeWait_ = static_cast<uint32_t>(value);
        // Writing the value back leaves the setting holding the wait actually in use, including a
        // corrected one.
        deps_.settings->SaveSetting(kApp, kSectionSettings, "AcrobatDDEWait", std::to_string(ddeWait_));
    }
    return ddeWait_;
}

std::string Acrobat::programName() {
    if (programName_.empty()) {
        // The process the conversation needs is the bridge: it is what is started here.
        if (!deps_.bridgePath.empty()) {
            // The bridge's file name is preferred; the AcrobatExeName setting (default
            // "AcroRd32.exe") is used only when no bridge path is given. The result is saved back.
            programName_ = lastPart(deps_.bridgePath);
        }
        if (programName_.empty()) {
            programName_ = deps_.settings->GetSetting(kApp, kSectionSettings, "AcrobatExeName", "AcroRd32.exe");
        }
        deps_.settings->SaveSetting(kApp, kSectionSettings, "AcrobatExeName", programName_);
    }
    return programName_;
}

bool Acrobat::AcrobatIsRunning() {
    Trace("BEGIN - Acrobat.AcrobatIsRunning(...)", 1);
    const std::string name = programName();
    Trace("AcrobatExeName = " + name);
    const bool running = deps_.processes->ExistsInMemory(name);
    bool result = false;
    if (!running) {
        Trace("Acrobat is NOT running");
    } else if (version_ != 7) {
        Trace("Acrobat is running");
        result = true;
    } else {
        Settings& s = *deps_.settings;
        long state = 2;
        try {
            state = std::stol(s.GetSetting(kApp, kSectionSettings, "IsFirstRun", "2"));
        } catch (...) {
            state = 0;
        }
        if (state == 2) {
            s.SaveSetting(kApp, kSectionSettings, "IsFirstRun", "1");
            state = 1;
        }
        if (state == 1) {
            deps_.processes->KillProcess(name);
            std::string lock;
            // When Adobe7Lock is missing or "1", the viewer options are reset and IsFirstRun
            // becomes 0. Otherwise IsFirstRun stays 1, and the next call kills the program again.
            if (!s.ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "Adobe7Lock", lock) || lock == "1") {
                s.SaveSetting(kApp, kSectionViewer, "Action", "2");
                s.SaveSetting(kApp, kSectionViewer, "PrintCopyN", "0");
                s.SaveSetting(kApp, kSectionViewer, "View", "0");
                s.SaveSetting(kApp, kSectionSettings, "IsFirstRun", "0");
            }
            Trace("Acrobat is NOT running");
        } else {
            result = true;
        }
    }
    Trace("END - Acrobat.AcrobatIsRunning(...)", -1);
    return result;
}

bool Acrobat::StartAcrobat(uint32_t waitMs) {
    Trace("BEGIN - Acrobat.StartAcrobat(...)", 1);
    bool result = false;
    // Fails when there is no bridge path, no starter, or the start itself fails.
    if (deps_.bridgePath.empty() || !deps_.startHidden || !deps_.startHidden(deps_.bridgePath)) {
        Trace("ERROR - Acrobat.StartAcrobat(...) -- the viewer bridge could not be started : " + deps_.bridgePath);
    } else {
        // Success means the bridge was launched, even if its name never shows up on the bus within
        // waitMs; send still retries opening afterwards.
        result = true;
        // The bridge is ready once its name is on the bus; it is waited for at most waitMs.
        const uint32_t start = deps_.clock->tickCount();
        while (!deps_.conversation->present()) {
            // Unsigned subtraction gives the right elapsed time even when the tick counter wraps.
            if (deps_.clock->tickCount() - start >= waitMs) {
                Trace("Acrobat.StartAcrobat -- the viewer bridge is not on the bus after " + std::to_string(waitMs) +
                      " ms");
                break;
            }
            pause(kStartPollMs);
        }
    }
    Trace("END - Acrobat.StartAcrobat(...)", -1);
    return result;
}

void Acrobat::tellNotFound(const std::string& detail) {
    // The message is string 166, a period, a new line and string 165, followed by the detail after
    // a blank line when there is one.
    std::string text = res::loadString(166) + "." + "\n" + res::loadString(165);
    if (!detail.empty()) {
        text += "\n\n" + detail;
    }
    // Without a message service nothing is shown, but the caller still has the text in problem_.
    if (deps_.messages) {
        deps_.messages->show(text, MessageIcon::Exclamation);
    }
}

bool Acrobat::DoDDE(const std::string& command, bool startIfNeeded) {
    return send(command, startIfNeeded, {});
}

bool Acrobat::send(const std::string& command, bool startIfNeeded, const bus::PrintOptions& options) {
    Trace(std::string("BEGIN - DDECommand.DoDDE(") + "strDDEcmd = " + command + "bLoad = " + vbBool(startIfNeeded),
          1);
    // Cleared first, so lastProblem() is empty after a command that succeeds.
    problem_.clear();
    Trace("Look if Acrobat is running");
    // The start is attempted only when the caller allows it and the viewer is not running.
    if (startIfNeeded && !AcrobatIsRunning()) {
        Trace("Starting Acrobat....");
        // The same AcrobatDDEWait limit is used for starting the bridge and again for opening the
        // conversation.
        const uint32_t wait = ddeWait();
        Trace("DDE waiting time is = " + std::to_string(wait));
        Trace("Time before waiting = " + timeText(*deps_.clock));
        const bool launched = StartAcrobat(wait);
        Trace("Acrobat should be running");
        Trace("Time after waiting = " + timeText(*deps_.clock));
        started_ = true;
        if (!launched) {
            // Nothing can answer: the user is told now rather than after the wait.
            problem_ = "The PDF viewer bridge \"" + deps_.bridgePath + "\" cannot be started.";
            Trace("ERROR - DDECommand.DoDDE -- " + problem_ + " The command is not sent : " + command);
            tellNotFound(problem_);
            Trace("END - DDECommand.DoDDE()", -1);
            return false;
        }
    }
    Trace("Before creation of DDE connection");
    // The conversation is tried every 500 ms, for at most the wait of AcrobatDDEWait.
    const uint32_t limit = ddeWait();
    const uint32_t start = deps_.clock->tickCount();
    bool open = false;
    for (;;) {
        // Each attempt waits for the bridge's answer no longer than the time left (at most 1 s).
        const uint32_t spent = deps_.clock->tickCount() - start;
        // With a limit of 5000: at 1000 ms spent, 4000 is left and the attempt waits 1000. At 4700
        // spent, the attempt waits 300. Once the time is used up, left is 0 and the attempt still
        // waits the minimum of 100.
        const uint32_t left = spent < limit ? limit - spent : 0;
        const uint32_t attempt = std::clamp<uint32_t>(left, 100, 1000);
        if (deps_.conversation->open(std::chrono::milliseconds(attempt))) {
            open = true;
            break;
        }
        // The limit is checked only after an attempt, so at least one attempt is always made.
        if (deps_.clock->tickCount() - start >= limit) {
            break;
        }
        pause(kRetryPauseMs);
    }
    if (!open) {
        problem_ = "The PDF viewer did not answer within " + std::to_string(limit) + " ms.";
        Trace("ERROR - DDECommand.DoDDE -- the viewer bridge does not answer, the command is not sent : " + command);
        tellNotFound(problem_);
        Trace("END - DDECommand.DoDDE()", -1);
        return false;
    }
    Trace("Before sending a DDE command");
    Trace("The DDE command is = " + command);
    const bus::ViewerReply reply = deps_.conversation->execute(command, kCommandTimeout, options);
    if (!reply.ok()) {
        // The bridge's own error text is kept when it gives one; otherwise a generic sentence is
        // used.
        problem_ = reply.error.empty() ? std::string("The PDF viewer did not carry out the command.") : reply.error;
        Trace("DDECommand.DoDDE -- the viewer did not carry out the command : " + problem_);
        // A refused print is reported by the print loop with the document's name.
        if (command.rfind("[FilePrintToEx(", 0) != 0 && deps_.messages) {
            deps_.messages->show(problem_, MessageIcon::Exclamation);
        }
    }
    Trace("Adobe should be executing the command now           ");
    Trace("END - DDECommand.DoDDE()", -1);
    return reply.ok();
}

std::string Acrobat::GetAcrobatAppPath() {
    Trace("BEGIN - Acrobat.GetAcrobatAppPath(...)", 1);
    // The registry path is accepted only when fileExists finds it. The desktop's PDF application
    // is asked only when the registry gives nothing, and quotes are removed from either result.
    std::string path = AppPathFromRegistry(
        *deps_.settings, [this](const std::string& p) { return fileExists(p); },
        [](const std::string& line) { Trace(line); });
    if (path.empty() && deps_.desktopApplication) {
        path = deps_.desktopApplication();
    }
    path = RemoveQuotes(path);
    Trace("frmMain.GetAcrobatAppPath -- GetAcrobatAppPath : " + path);
    Trace("END - Acrobat.GetAcrobatAppPath(...)", -1);
    return path;
}

int16_t Acrobat::GetAcrobatVersion() {
    Trace("BEGIN - Acrobat.GetAcrobatVersion(...)", 1);
    const std::string text = VersionTextFromRegistry(*deps_.settings);
    // With no version text in the registry, the bridge's version is used (8 by default). Otherwise
    // the text is parsed with the settings' decimal separator.
    const int16_t version =
        text.empty() ? deps_.bridgeVersion : VersionFromText(text, DecimalSeparator(*deps_.settings));
    Trace("END - Acrobat.GetAcrobatVersion(...)", -1);
    return version;
}

void Acrobat::FindAcrobatReader() {
    Trace("BEGIN - Acrobat.FindAcrobatReader(...)", 1);
    path_ = GetAcrobatAppPath();
    version_ = GetAcrobatVersion();
    Trace("FrmMain.DoConfiguration -- Acrobat viewer software path : " + path_);
    Trace("FrmMain.DoConfiguration -- Acrobat viewer software version : " + std::to_string(version_));
    // The viewer is preloaded only when the AcPDF flag is set and the program file exists.
    // Otherwise the user is told, with the path when one was found.
    if (deps_.settings->GetFlag(kSectionViewer, "AcPDF", false)) {
        Trace("FrmMain.DoConfiguration -- Preview with Acrobat viewer or preview with adobe pdf activex");
        if (path_.empty() || !fileExists(path_)) {
            Trace("FrmMain.DoConfiguration -- Can not find the Acrobat Reader");
            tellNotFound(path_.empty() ? std::string() : "\"" + path_ + "\" cannot be found.");
        } else {
            Trace("FrmMain.DoConfiguration -- Load the acrobat viewer if is not already done");
            DoDDE(kReadyCommand, true);
            started_ = true;
        }
    }
    // IsFirstRun is reset to 0 after every configuration pass, whether or not the viewer was
    // preloaded.
    deps_.settings->SaveSetting(kApp, kSectionSettings, "IsFirstRun", "0");
    Trace("END - Acrobat.FindAcrobatReader(...)", -1);
}

Acrobat::Info Acrobat::CurrentInfo() {
    Info info;
    info.program = GetAcrobatAppPath();
    info.majorVersion = GetAcrobatVersion();
    // exists needs both the viewer program and the bridge to be regular files; a missing bridge
    // path makes it false.
    info.exists = !info.program.empty() && fileExists(info.program) && !deps_.bridgePath.empty() &&
                  fileExists(deps_.bridgePath);
    return info;
}

void Acrobat::CloseAcrobat() {
    Trace("BEGIN - Acrobat.CloseAcrobat(...)", 1);
    // The viewer is closed only if this program started it and the bridge is still on the bus.
    if (started_ && deps_.conversation->present()) {
        // Version 7 is made ready and then sent the exit command. Other versions get a close
        // request that is not waited for.
        if (version_ == 7) {
            DoDDE(kReadyCommand, true);
            DoDDE(kAppExitCommand, true);
        } else {
            deps_.conversation->requestClose();
        }
    }
    Trace("END - Acrobat.CloseAcrobat(...)", -1);
}

bool Acrobat::PrintToPrinter2(const std::string& printerName, const std::string& documentPath, std::string& why) {
    std::string command;
    // Without a printers function the list is empty, so every printer is reported as not
    // installed.
    for (const PrinterEntry& p : deps_.printers ? deps_.printers() : std::vector<PrinterEntry>{}) {
        // Only an exact name match counts; when names repeat, the first entry is used.
        if (p.deviceName == printerName) {
            command = FilePrintToExCommand(documentPath, p.deviceName, p.driverName, p.port);
            break;
        }
    }
    if (command.empty()) {
        // Nothing could be printed: said so, rather than reported as printed.
        why = "The printer \"" + printerName + "\" is not installed.";
        Trace("frmPreview.PrintToPrinter2 -- no printer of that name : " + printerName);
        return false;
    }
    // The settings this program holds for the printer go with the command, so the
    // viewer prints with the same options as the program itself would.
    const bus::PrintOptions options = deps_.printOptions ? deps_.printOptions(printerName) : bus::PrintOptions{};
    // The start is allowed here, so a print can launch the bridge. On failure, why receives the
    // text send left in problem_.
    if (!send(command, true, options)) {
        why = problem_;
        return false;
    }
    return true;
}

}  // namespace qv::acrobat
