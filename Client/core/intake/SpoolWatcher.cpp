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
        if (state_.previewerVisible && !state_.gbMultiPrint) {
            endTick();
            return;
        }
        if (state_.optionsVisible) {
            endTick();
            return;
        }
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
        std::string reason;
        if (!startup::PrivateTempReady(&reason)) {
            if (!privateFolderBlocked_) {
                Trace("ERROR - frmMain.LookForPPF_Timer -- the private folder cannot take jobs, " + fName +
                      " stays in the spool folder : " + reason);
            }
            privateFolderBlocked_ = true;
            endTick();
            return;
        }
        privateFolderBlocked_ = false;
        // The settings file follows its document as a transfer of its own: the document
        // waits for it unclaimed, without holding the thread, and the tick its arrival
        // brings takes the pair.
        if (waitForSettingsFile(fName)) {
            endTick();
            return;
        }
        if (intake_.MoveFileInTmpFld(fName)) {
            // Another job may wait behind this one: the next tick comes straight after.
            tickAgain_ = true;
            if (dispatch_ != nullptr) {
                dispatch_->ProcessJob(fName);
            } else {
                Trace("frmMain.LookForPPF_Timer -- no dispatch, the job stays in " + fName);
            }
        }
    } catch (const std::exception& e) {
        Trace(std::string("ERROR - frmMain.LookForPPF_Timer(...) - 0 : ") + e.what());
    }
    endTick();
}

}  // namespace qv::intake
