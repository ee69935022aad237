#include "Client/core/intake/SpoolWatcher.h"

#include <exception>

#include "Client/core/ProgressLog.h"
#include "Client/core/startup/FolderOps.h"
#include "Client/core/startup/PrivateTemp.h"
#include "platform/system/Environment.h"

namespace qv::intake {

namespace {

bool endsWithNoCase(const std::string& name, const char* suffix) {
    const std::string s(suffix);
    if (name.size() < s.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = name[name.size() - s.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != s[i])
            return false;
    }
    return true;
}

}  // namespace

SpoolWatcher::SpoolWatcher(Settings& settings, AppState& state, Clock& clock, Hooks hooks)
    : settings_(settings),
      state_(state),
      hooks_(std::move(hooks)),
      intake_(settings, state, clock, hooks_.deliverFileEnd),
      clock_(clock) {}

void SpoolWatcher::Start(TimerService& timers) {
    Stop();
    timers_ = &timers;
    keepFolderWatched();
    timerId_ = timers.startTimer(kLookForPPFIntervalMs, [this] { LookForPPF_Timer(); });
}

void SpoolWatcher::Stop() {
    if (timers_ != nullptr && timerId_ != 0) {
        timers_->stopTimer(timerId_);
    }
    if (timers_ != nullptr && soonId_ != 0) {
        timers_->stopTimer(soonId_);
    }
    timerId_ = 0;
    soonId_ = 0;
}

void SpoolWatcher::RequestTick() {
    if (timers_ == nullptr || timerId_ == 0 || terminated_) {
        return;
    }
    if (inTick_) {
        tickAgain_ = true;
        return;
    }
    if (soonId_ != 0) {
        return;
    }
    soonId_ = timers_->startTimer(0, [this] {
        timers_->stopTimer(soonId_);
        soonId_ = 0;
        LookForPPF_Timer();
    });
}

void SpoolWatcher::OnFolderEvents() {
    bool relevant = false;
    folderWatch_.drain([&](const std::string& name) {
        // A published document or settings file; an empty name: events were lost.
        if (name.empty() || endsWithNoCase(name, ".ppf") || endsWithNoCase(name, ".pcf")) {
            relevant = true;
        }
    });
    if (relevant || !folderWatch_.watching()) {
        RequestTick();
    }
}

void SpoolWatcher::keepFolderWatched() {
    const std::string folder = qv::sys::withTrailingSlash(state_.gsSpoolPath);
    if (folder.empty() || folder == "/") {
        return;
    }
    if (folderWatch_.watching() && folderWatch_.folder() == folder) {
        return;
    }
    std::string why;
    const bool ok = folderWatch_.watch(folder, &why);
    if (folderWatch_.fd() != reportedFd_ && folderWatch_.fd() >= 0) {
        reportedFd_ = folderWatch_.fd();
        if (hooks_.folderEventsReady) {
            hooks_.folderEventsReady(reportedFd_);
        }
    }
    if (ok) {
        if (folderWatchFailed_) {
            Trace("frmMain.LookForPPF_Timer -- the spool folder is watched again : " + folder);
        }
        folderWatchFailed_ = false;
        return;
    }
    if (!folderWatchFailed_) {
        Trace("frmMain.LookForPPF_Timer -- the spool folder cannot be watched, jobs are found every " +
              std::to_string(kLookForPPFIntervalMs) + " ms : " + folder + " : " + why);
    }
    folderWatchFailed_ = true;
}

bool SpoolWatcher::waitForSettingsFile(const std::string& ppf) {
    const std::string pcf = startup::ReplaceExtension(ppf, ".ppf", ".pcf");
    if (startup::IsRegularFile(pcf)) {
        waitingFor_.clear();
        return false;
    }
    const uint32_t now = clock_.tickCount();
    if (waitingFor_ != ppf) {
        waitingFor_ = ppf;
        waitingSince_ = now;
        Trace("frmMain.LookForPPF_Timer -- waiting for the settings file " + pcf);
        return true;
    }
    if (now - waitingSince_ < kPcfRetryMs) {
        return true;
    }
    waitingFor_.clear();
    return false;  // it did not come: the job goes on without it
}

void SpoolWatcher::endTick() {
    inTick_ = false;
    if (tickAgain_) {
        tickAgain_ = false;
        RequestTick();
    }
}

void SpoolWatcher::LookForPPF_Timer() {
    // A tick never runs inside another one: dispatch may let events run. A tick asked
    // for meanwhile runs when this one is over.
    if (terminated_ || state_.printWaiting) {
        return;  // a printed job is followed meanwhile: the repair tick comes back
    }
    if (inTick_) {
        tickAgain_ = true;
        return;
    }
    inTick_ = true;
    try {
        if (state_.gbTERMINATE && !state_.closeRequested && state_.previewerVisible) {
            // The channel closed while the previewer shows documents: they stay the
            // user's until the previewer is closed, and the program ends after that.
            // No new job is taken meanwhile; they wait in the spool folder.
            if (!waitingForPreviewer_) {
                Trace("frmMain.LookForPPF_Timer -- the channel closed, the program ends when the previewer is closed");
                waitingForPreviewer_ = true;
            }
            endTick();
            return;
        }
        if (state_.gbTERMINATE) {
            terminated_ = true;
            Stop();
            folderWatch_.close();
            Trace("frmMain.LookForPPF_Timer -- gbTERMINATE is true");
            if (hooks_.closeAcrobat) {
                hooks_.closeAcrobat();
            }
            if (hooks_.cleanDrive) {
                hooks_.cleanDrive();
            }
            inTick_ = false;
            if (hooks_.unloadAllForms) {
                hooks_.unloadAllForms();
            }
            return;
        }
        if (timers_ != nullptr) {
            keepFolderWatched();
        }
        EndTransferWithoutWriter();
        if (state_.previewerVisible && !state_.gbMultiPrint) {
            endTick();
            return;
        }
        if (state_.optionsVisible) {
            endTick();
            return;
        }
        // A spool folder that another user can write is not taken from: a job
        // there could have been planted or changed by them.
        std::string unsafe;
        if (startup::IsDirectory(state_.gsSpoolPath) && !qv::sys::isOwnFolder(state_.gsSpoolPath, &unsafe)) {
            if (!spoolRefused_) {
                Trace("ERROR - frmMain.LookForPPF_Timer -- jobs are not taken from the spool folder : " + unsafe);
            }
            spoolRefused_ = true;
            endTick();
            return;
        }
        spoolRefused_ = false;
        std::string folder = state_.gsSpoolPath;
        std::string fName = intake_.CheckPPFInSpoolPath(folder);
        if (fName.empty()) {
            waitingFor_.clear();
            endTick();
            return;
        }
        Trace("frmMain.LookForPPF_Timer -- fName : " + fName);
        if (state_.gbVCTransferInProcess) {
            intake_.CheckPCFInSpoolPath(startup::ReplaceExtension(fName, ".ppf", ".pcf"));
            if (SpoolIntake::IsFileFree(fName) && hooks_.deliverFileEnd) {
                hooks_.deliverFileEnd();
            }
            Trace(std::string("frmMain.LookForPPF_Timer -- gbVCTransferInProcess = ") +
                  (state_.gbVCTransferInProcess ? "True" : "False"));
            if (!state_.gbVCTransferInProcess) {
                tickAgain_ = true;  // the repaired job is taken at the tick after, straight away
            }
            endTick();
            return;
        }
        if (flagIsOn(settings_.GetSetting(kApp, kSectionViewer, "AcPDF", "0")) && state_.previewerVisible &&
            hooks_.acrobatMajorVersion && hooks_.acrobatMajorVersion() == 6) {
            endTick();
            return;
        }
        // A job is claimed only when the private folder can take it. A claimed job
        // that cannot move on would be found and claimed again at every tick, its
        // name growing by a stamp each time until it could not be renamed at all;
        // unclaimed, it keeps its name and is taken once the folder is usable.
        // The same holds for a private folder without room for the job (a full
        // file system): the job waits under its name, and after a move that failed
        // anyway it is tried again only once the folder has more room than then.
        std::string reason;
        bool ready = startup::PrivateTempReady(&reason) && SpoolIntake::PrivateFolderHasRoom(fName, &reason);
        auto free = startup::FreeRoomOf(startup::PrivateTempFolder());
        if (ready && failedAtFree_ && free && !free->moreThan(*failedAtFree_)) {
            ready = false;
            reason = "a move into it failed, waiting for more room";
        }
        if (!ready) {
            if (!privateFolderBlocked_) {
                Trace("ERROR - frmMain.LookForPPF_Timer -- the private folder cannot take jobs, " + fName +
                      " stays in the spool folder : " + reason);
            }
            privateFolderBlocked_ = true;
            endTick();
            return;
        }
        privateFolderBlocked_ = false;
        failedAtFree_.reset();
        // The settings file follows its document as a transfer of its own: the document
        // waits for it unclaimed, without holding the thread, and the tick its arrival
        // brings takes the pair.
        if (waitForSettingsFile(fName)) {
            endTick();
            return;
        }
        const std::string unclaimed = fName;
        if (intake_.MoveFileInTmpFld(fName)) {
            // Another job may wait behind this one: the next tick comes straight after.
            tickAgain_ = true;
            if (dispatch_ == nullptr) {
                Trace("frmMain.LookForPPF_Timer -- no dispatch, the job stays in " + fName);
            } else if (dispatch_->ProcessJob(fName); startup::IsRegularFile(fName)) {
                // The job did not reach the private folder: it keeps the name it had,
                // so a later try does not add a second stamp to it.
                failedAtFree_ = free.value_or(startup::FreeRoom{});
                privateFolderBlocked_ = true;
                if (intake_.Unclaim(fName, unclaimed)) {
                    Trace("ERROR - frmMain.LookForPPF_Timer -- the job could not be moved into the private "
                          "folder, it waits in the spool folder as " + unclaimed);
                }
            }
        }
    } catch (const std::exception& e) {
        Trace(std::string("ERROR - frmMain.LookForPPF_Timer(...) - 0 : ") + e.what());
    }
    endTick();
}

void SpoolWatcher::EndTransferWithoutWriter() {
    if (!state_.gbVCTransferInProcess) {
        writerMissingSince_.reset();
        return;
    }
    // The driver holds the file it receives locked until it is complete; a host
    // that was killed leaves it unlocked and sends no end message. A transfer with no
    // held partial file for a whole timer interval ends its progress state (a tick
    // may fall between a file's completion and its end message).
    for (const std::string& name : startup::ListPartialFiles(state_.gsSpoolPath)) {
        if (startup::IsFileLocked(state_.gsSpoolPath + name)) {
            writerMissingSince_.reset();
            return;
        }
    }
    const uint32_t now = clock_.tickCount();
    if (!writerMissingSince_) {
        writerMissingSince_ = now;
        return;
    }
    if (now - *writerMissingSince_ < kLookForPPFIntervalMs) {
        return;
    }
    writerMissingSince_.reset();
    Trace("ERROR - frmMain.LookForPPF_Timer -- the transfer in progress has no writer any more, its progress ends");
    if (hooks_.deliverFileEnd) {
        hooks_.deliverFileEnd();
    }
}

}  // namespace qv::intake
