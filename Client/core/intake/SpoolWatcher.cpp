#include "Client/core/intake/SpoolWatcher.h"

#include <exception>

#include "Client/core/ProgressLog.h"
#include "Client/core/startup/FolderOps.h"
#include "Client/core/startup/PrivateTemp.h"

namespace qv::intake {

SpoolWatcher::SpoolWatcher(Settings& settings, AppState& state, Clock& clock, Hooks hooks)
    : settings_(settings),
      state_(state),
      hooks_(std::move(hooks)),
      intake_(settings, state, clock, hooks_.deliverFileEnd) {}

void SpoolWatcher::Start(TimerService& timers) {
    Stop();
    timers_ = &timers;
    timerId_ = timers.startTimer(kLookForPPFIntervalMs, [this] { LookForPPF_Timer(); });
}

void SpoolWatcher::Stop() {
    if (timers_ != nullptr && timerId_ != 0) {
        timers_->stopTimer(timerId_);
    }
    timerId_ = 0;
}

void SpoolWatcher::LookForPPF_Timer() {
    // A tick never runs inside another one: dispatch may let events run, and the
    // five-second wait for a settings file must not start a second tick.
    if (inTick_ || terminated_) {
        return;
    }
    inTick_ = true;
    try {
        if (state_.gbTERMINATE) {
            terminated_ = true;
            Stop();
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
        if (state_.previewerVisible && !state_.gbMultiPrint) {
            inTick_ = false;
            return;
        }
        if (state_.optionsVisible) {
            inTick_ = false;
            return;
        }
        std::string folder = state_.gsSpoolPath;
        std::string fName = intake_.CheckPPFInSpoolPath(folder);
        if (fName.empty()) {
            inTick_ = false;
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
            inTick_ = false;
            return;
        }
        if (flagIsOn(settings_.GetSetting(kApp, kSectionViewer, "AcPDF", "0")) && state_.previewerVisible &&
            hooks_.acrobatMajorVersion && hooks_.acrobatMajorVersion() == 6) {
            inTick_ = false;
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
            inTick_ = false;
            return;
        }
        privateFolderBlocked_ = false;
        if (intake_.MoveFileInTmpFld(fName)) {
            if (dispatch_ != nullptr) {
                dispatch_->ProcessJob(fName);
            } else {
                Trace("frmMain.LookForPPF_Timer -- no dispatch, the job stays in " + fName);
            }
        }
    } catch (const std::exception& e) {
        Trace(std::string("ERROR - frmMain.LookForPPF_Timer(...) - 0 : ") + e.what());
    }
    inTick_ = false;
}

}  // namespace qv::intake
