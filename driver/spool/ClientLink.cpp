#include "driver/spool/ClientLink.h"

#include <unistd.h>

#include "platform/system/Process.h"

namespace qv::drv {

namespace {
std::string inFolder(std::string folder, const char* file) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + file;
}
}  // namespace

ClientLink::ClientLink(const DriverSettings& settings, Notifier& notifier, qv::Clock& clock, TraceLog& log)
    : settings_(settings), notifier_(notifier), clock_(clock), log_(log) {}

ClientLink::~ClientLink() {
    waitForUpdate();
    std::lock_guard lock(mutex_);
    if (watcher_)
        watcher_->stop(kWatcherStopWait);
}

void ClientLink::launchClient() {
    const std::string command = inFolder(settings_.installPath(), kClientProgram);
    if (!settings_.passthrough()) {
        qv::sys::SpawnOptions hidden;
        hidden.hidden = true;
        if (!qv::sys::spawnDetached(command, {}, hidden))
            tracef(log_, "Problem running %s", command.c_str());
    }
    std::lock_guard lock(mutex_);
    if (!watcher_) {
        watcher_ = std::make_unique<qv::bus::CloseWatcher>([this](std::string_view problem) {
            tracef(log_, "Close watcher: %.*s", static_cast<int>(problem.size()), problem.data());
        });
        if (!watcher_->start())
            tracef(log_, "No session bus: this connection cannot hold the client open");
    }
}

bool ClientLink::watcherRunning() const {
    std::lock_guard lock(mutex_);
    return watcher_ && watcher_->running();
}

void ClientLink::closeHandshake() {
    // An update run ends with its own LaunchClient; it finishes before the watcher is stopped.
    waitForUpdate();
    {
        std::lock_guard lock(mutex_);
        if (watcher_) {
            if (!watcher_->stop(kWatcherStopWait))
                tracef(log_, "The close watcher did not stop; it is let go");
            watcher_.reset();
        }
    }
    std::string error;
    switch (qv::bus::askCanIClose(kAnswerWait, &error)) {
        case qv::bus::CloseAnswer::Answered:
            break;  // another connection lives: the client stays
        case qv::bus::CloseAnswer::NoAnswer:
            notifier_.post(qv::bus::Message::VcClose, 0, 0);
            break;
        case qv::bus::CloseAnswer::NoBus:
            tracef(log_, "Close handshake skipped: %s", error.c_str());
            break;
    }
}

void ClientLink::startUpdate() {
    waitForUpdate();
    update_ = std::thread([this] { runUpdate(); });
}

void ClientLink::waitForUpdate() {
    if (update_.joinable() && update_.get_id() != std::this_thread::get_id())
        update_.join();
}

void ClientLink::runUpdate() {
    const std::string folder = settings_.installPath();
    const std::string updater = inFolder(folder, kUpdaterProgram);
    notifier_.post(qv::bus::Message::VcClose, 0, 0);
    qv::sys::SpawnOptions shown;
    shown.workingFolder = folder;
    for (int attempt = 0; attempt < kUpdaterAttempts; ++attempt) {
        if (qv::sys::spawnAndWait(updater, {}, shown) != -1)
            break;
        tracef(log_, "Problem running %s", updater.c_str());
        clock_.sleepMs(kUpdaterRetryMs);
    }
    ::unlink(updater.c_str());
    launchClient();
}

}  // namespace qv::drv
