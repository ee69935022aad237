#pragma once
// The spool watcher: one tick a second takes at most one job from the spool folder
// and hands it to dispatch; it also runs the shutdown once it has been asked for.
#include <functional>
#include <string>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/intake/JobDispatch.h"
#include "Client/core/intake/JobIntake.h"
#include "platform/clock/Clock.h"

namespace qv::intake {

inline constexpr uint32_t kLookForPPFIntervalMs = 1000;

class SpoolWatcher {
  public:
    struct Hooks {
        std::function<void()> deliverFileEnd;      // WM_QUORVEX_FILEEND, 0, 0 to the window procedure
        std::function<void()> closeAcrobat;        // the external viewer is closed before the clean-up
        std::function<void()> cleanDrive;          // job files of this run removed at shutdown
        std::function<void()> unloadAllForms;      // ends the program
        std::function<int()> acrobatMajorVersion;  // 0 when none was found
    };
    SpoolWatcher(Settings& settings, AppState& state, Clock& clock, Hooks hooks);

    void setDispatch(JobDispatch* dispatch) { dispatch_ = dispatch; }
    JobDispatch* dispatch() const { return dispatch_; }

    // Starts LookForPPF on the timer service (1000 ms); Stop ends it.
    void Start(TimerService& timers);
    void Stop();
    bool running() const { return timerId_ != 0; }

    // One tick of LookForPPF.
    void LookForPPF_Timer();

    SpoolIntake& intake() { return intake_; }

  private:
    Settings& settings_;
    AppState& state_;
    Hooks hooks_;
    SpoolIntake intake_;
    JobDispatch* dispatch_ = nullptr;
    TimerService* timers_ = nullptr;
    TimerService::TimerId timerId_ = 0;
    bool inTick_ = false;
    bool terminated_ = false;
    bool privateFolderBlocked_ = false;  // reported once until the folder works again
};

}  // namespace qv::intake
