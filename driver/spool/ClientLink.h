#pragma once
// The driver's ties to the client program: it starts the client when a channel
// opens (unless passthrough), keeps a close watcher that tells closing instances
// of other connections that this one still lives, decides at channel close
// whether the client is to close, and installs and runs updates.
//
// An update is a file and its detached signature ("<name>.sig"), sent as update
// files on one connection in either order. Once both are there, a thread of its own
// checks the signature against the machine's update key, renames the file over the
// installed one, closes the client, runs the updater and starts the client again.
// The host never waits for it longer than updateCloseWait: an update still running
// when the channel closes goes on without the host.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/protocol/TraceLog.h"
#include "driver/spool/DriverSettings.h"
#include "driver/spool/Notifier.h"
#include "platform/bus/Bus.h"
#include "platform/clock/Clock.h"

namespace qv::drv {

struct UpdateRun;

class ClientLink final : public UpdateRunner {
  public:
    ClientLink(const DriverSettings& settings, Notifier& notifier, qv::Clock& clock, TraceLog& log);
    ~ClientLink() override;

    // LaunchClient: starts "Quorvex.EXE" from the installation folder unless
    // passthrough is on, and the close watcher when none runs yet.
    void launchClient();
    // The close handshake: waits (bounded) for an update run, stops the watcher, asks
    // the other instances and sends "WM_QUORVEX_VCCLOSE" when none answers in 2000 ms.
    void closeHandshake();
    // An update file or signature arrived complete (see above).
    void updateReceived(const std::string& name, const std::string& staged,
                        const std::string& target) override;
    // The update run itself, on the caller's thread: closes the client, runs the
    // updater (6 attempts, 5 s apart, when it does not start), deletes it and starts
    // the client again.
    void runUpdate();
    // Waits up to updateCloseWait for the update runs; those still going are let go.
    void waitForUpdate();
    bool watcherRunning() const;
    void setUpdateCloseWait(std::chrono::milliseconds wait) { updateCloseWait_ = wait; }

    static constexpr std::chrono::milliseconds kWatcherStopWait{5000};
    static constexpr std::chrono::milliseconds kAnswerWait{2000};
    static constexpr std::chrono::milliseconds kUpdateCloseWait{3000};
    static constexpr int kUpdaterAttempts = 6;
    static constexpr uint32_t kUpdaterRetryMs = 5000;

  private:
    struct Staged {
        std::string path;
        std::string target;
    };
    void startRun(const std::string& name);

    const DriverSettings& settings_;
    Notifier& notifier_;
    qv::Clock& clock_;
    TraceLog& log_;
    mutable std::mutex mutex_;  // the watcher is set from the host and the update threads
    std::unique_ptr<qv::bus::CloseWatcher> watcher_;
    std::map<std::string, Staged> files_;           // update files waiting for their signature
    std::map<std::string, std::string> sigs_;       // signatures waiting for their file
    std::vector<std::shared_ptr<UpdateRun>> runs_;  // in the order they run
    std::chrono::milliseconds updateCloseWait_ = kUpdateCloseWait;
};

}  // namespace qv::drv
