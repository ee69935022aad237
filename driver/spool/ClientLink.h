#pragma once
// The driver's ties to the client program: it starts the client when a channel
// opens (unless passthrough), keeps a close watcher that tells closing instances
// of other connections that this one still lives, decides at channel close
// whether the client is to close, and runs the updater after an update file.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "driver/protocol/TraceLog.h"
#include "driver/spool/DriverSettings.h"
#include "driver/spool/Notifier.h"
#include "platform/bus/Bus.h"
#include "platform/clock/Clock.h"

namespace qv::drv {

class ClientLink final : public UpdateRunner {
  public:
    ClientLink(const DriverSettings& settings, Notifier& notifier, qv::Clock& clock, TraceLog& log);
    ~ClientLink() override;

    // LaunchClient: starts "Quorvex.EXE" from the installation folder unless
    // passthrough is on, and the close watcher when none runs yet.
    void launchClient();
    // The close handshake: waits for an update run to end, stops the watcher, asks
    // the other instances and sends "WM_QUORVEX_VCCLOSE" when none answers in 2000 ms.
    void closeHandshake();
    // Starts the update run on its own thread.
    void startUpdate() override;
    // The update run itself: closes the client, runs the updater (6 attempts, 5 s
    // apart), deletes it and starts the client again.
    void runUpdate();
    void waitForUpdate();
    bool watcherRunning() const;

    static constexpr std::chrono::milliseconds kWatcherStopWait{5000};
    static constexpr std::chrono::milliseconds kAnswerWait{2000};
    static constexpr int kUpdaterAttempts = 6;
    static constexpr uint32_t kUpdaterRetryMs = 5000;

  private:
    const DriverSettings& settings_;
    Notifier& notifier_;
    qv::Clock& clock_;
    TraceLog& log_;
    mutable std::mutex mutex_;  // the watcher is set from the host and the update threads
    std::unique_ptr<qv::bus::CloseWatcher> watcher_;
    std::thread update_;
};

}  // namespace qv::drv
