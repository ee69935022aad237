#pragma once
// The spool watcher: a tick takes at most one job from the spool folder and hands it
// to dispatch; it also runs the shutdown once it has been asked for. Ticks come at
// once when something happens (the driver's end-of-file message, a file published in
// the spool folder, a job just taken) and every 1000 ms as the repair path for
// whatever the events missed.
#include <functional>
#include <optional>
#include <string>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/intake/JobDispatch.h"
#include "Client/core/intake/JobIntake.h"
#include "Client/core/startup/FolderOps.h"
#include "platform/clock/Clock.h"
#include "platform/system/FolderWatch.h"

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
        // The spool folder's event descriptor is there (or changed): the event loop
        // calls OnFolderEvents() whenever it is readable.
        std::function<void(int fd)> folderEventsReady;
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

    // Asks for a tick as soon as the event loop is free (at once, or right after the
    // tick in progress). Requests made meanwhile are folded into one.
    void RequestTick();

    // The spool folder's change events: the descriptor to watch for reading (-1 when
    // inotify is not available), and what to call when it is readable.
    int folderEventsFd() const { return folderWatch_.fd(); }
    void OnFolderEvents();
    bool watchingFolder() const { return folderWatch_.watching(); }

    SpoolIntake& intake() { return intake_; }

  private:
    void endTick();
    // Keeps the spool folder's watch in place (re-made after the folder was removed
    // and re-created, or when the path changed); failures are logged once.
    void keepFolderWatched();
    // A document whose settings file is not there yet waits for it, at most
    // kPcfRetryMs from when it was first seen; true while it waits.
    bool waitForSettingsFile(const std::string& ppf);
    // Ends the progress state of a transfer whose writer is gone.
    void EndTransferWithoutWriter();

    Settings& settings_;
    AppState& state_;
    Hooks hooks_;
    SpoolIntake intake_;
    JobDispatch* dispatch_ = nullptr;
    TimerService* timers_ = nullptr;
    TimerService::TimerId timerId_ = 0;
    TimerService::TimerId soonId_ = 0;  // the requested tick, while it is pending
    bool tickAgain_ = false;            // a tick was asked for during a tick
    Clock& clock_;
    sys::FolderWatch folderWatch_;
    bool folderWatchFailed_ = false;  // reported once until the watch works again
    int reportedFd_ = -1;
    std::string waitingFor_;          // the document waiting for its settings file
    uint32_t waitingSince_ = 0;
    bool inTick_ = false;
    bool terminated_ = false;
    bool privateFolderBlocked_ = false;  // reported once until the folder works again
    std::optional<startup::FreeRoom> failedAtFree_;  // free room of the private folder when a move failed
    bool waitingForPreviewer_ = false;
    bool spoolRefused_ = false;  // the spool folder is open to other users; reported once       // the channel closed while the previewer was shown
    std::optional<uint32_t> writerMissingSince_;  // tick count when no writer was first seen
};

}  // namespace qv::intake
