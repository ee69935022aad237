/*
 * Connects the driver to the client program. launchClient starts the client hidden and creates the
 * close watcher under mutex_. closeHandshake stops the watcher and asks other instances over the
 * bus whether the client should close. Update files and their signatures arrive through
 * updateReceived in either order and wait in files_ and sigs_ under a shared base name; whichever
 * half arrives second moves both into an UpdatePlan and starts a detached thread. That thread
 * shares an UpdateRun with runs_, waits for the run before it, and then verifies, installs and
 * runs the updater. waitForUpdate limits how long the host waits and cuts those runs loose from
 * the link.
 */
#include "driver/spool/ClientLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "driver/spool/UpdateSignature.h"
#include "platform/system/Process.h"

namespace qv::drv {

namespace {
// Adds one slash only when needed: "/opt/app" and "x" give "/opt/app/x", "/opt/app/" gives the
// same, and an empty folder gives "/x".
std::string inFolder(std::string folder, const char* file) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + file;
}

// A name with this suffix is a signature: "tool.bin.sig" pairs with "tool.bin".
constexpr std::string_view kSigSuffix = ".sig";
}  // namespace

// One update run, shared by its thread and the link that started it. The link's
// notifier, log and clock are reached only through here, and only while the link
// holds on: once it lets go, the run carries on with what it owns.
struct UpdateRun {
    // Guards done and the three borrowed pointers, so letGo cannot clear a pointer while a helper
    // below is using it.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Notifier* notifier = nullptr;
    TraceLog* log = nullptr;
    qv::Clock* clock = nullptr;

    void trace(const std::string& line) {
        std::lock_guard lock(mutex);
        if (log)
            tracef(*log, "%s", line.c_str());
    }
    void post(qv::bus::Message m) {
        std::lock_guard lock(mutex);
        if (notifier)
            notifier->post(m, 0, 0);
    }
    // The lock is held through the clock's sleep, so a letGo during it waits until the sleep ends;
    // once let go, the run sleeps on the standard clock instead.
    void sleepMs(uint32_t ms) {
        {
            std::lock_guard lock(mutex);
            if (clock) {
                clock->sleepMs(ms);
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    void finish() {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    }
    // True when the run finished within bound, false on timeout.
    bool waitDone(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, bound, [this] { return done; });
    }
    void letGo() {
        std::lock_guard lock(mutex);
        notifier = nullptr;
        log = nullptr;
        clock = nullptr;
    }
};

namespace {

struct UpdatePlan {
    std::string name;
    std::string staged;
    std::string target;
    std::string signature;
    std::string key;
    std::string folder;
    bool passthrough = false;
};

// Runs the updater and starts the client again: the part of an update after the
// new file is in place.
void runUpdater(UpdateRun& run, const std::string& folder, bool passthrough) {
    const std::string updater = inFolder(folder, kUpdaterProgram);
    // Asks the client to close before the updater runs.
    run.post(qv::bus::Message::VcClose);
    qv::sys::SpawnOptions shown;
    shown.workingFolder = folder;
    // With 6 attempts 5000 ms apart, an updater that never starts costs about 30 s, because every
    // failed attempt, the last included, is followed by a sleep.
    for (int attempt = 0; attempt < ClientLink::kUpdaterAttempts; ++attempt) {
        // Only "did not start" is tried again; a program that ran is never run twice.
        if (qv::sys::spawnAndWait(updater, {}, shown) != -1)
            break;
        run.trace("Problem running " + updater);
        run.sleepMs(ClientLink::kUpdaterRetryMs);
    }
    ::unlink(updater.c_str());
    if (!passthrough) {
        const std::string client = inFolder(folder, kClientProgram);
        qv::sys::SpawnOptions hidden;
        hidden.hidden = true;
        if (!qv::sys::spawnDetached(client, {}, hidden))
            run.trace("Problem running " + client);
    }
}

void installAndRun(UpdateRun& run, const UpdatePlan& plan) {
    std::string why;
    // The signature is deleted whatever the outcome, and a refused file is deleted too, so nothing
    // unverified stays staged.
    const bool valid = verifyDetachedSignature(plan.staged, plan.signature, plan.key, &why);
    ::unlink(plan.signature.c_str());
    if (!valid) {
        ::unlink(plan.staged.c_str());
        run.trace("Update file " + plan.name + " refused: " + why);
        return;
    }
    // The staged file is made executable and then renamed over the target; errno is saved before
    // unlink can change it.
    if (::chmod(plan.staged.c_str(), 0755) != 0 || ::rename(plan.staged.c_str(), plan.target.c_str()) != 0) {
        const int err = errno;
        ::unlink(plan.staged.c_str());
        run.trace("Update file " + plan.name + " not installed: " + std::strerror(err));
        return;
    }
    run.trace("Update file " + plan.name + " installed as " + plan.target);
    runUpdater(run, plan.folder, plan.passthrough);
}

}  // namespace

// The settings, notifier, clock and log are held by reference and must outlive the link.
ClientLink::ClientLink(const DriverSettings& settings, Notifier& notifier, qv::Clock& clock, TraceLog& log)
    : settings_(settings), notifier_(notifier), clock_(clock), log_(log) {}

// Runs are waited for first. Halves of update pairs that never found their partner had no thread,
// so they are deleted here.
ClientLink::~ClientLink() {
    waitForUpdate();
    for (const auto& [name, staged] : files_) {
        tracef(log_, "Update file %s removed: its signature never came", name.c_str());
        ::unlink(staged.path.c_str());
    }
    for (const auto& [name, sig] : sigs_)
        ::unlink(sig.c_str());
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
        // The callback writes to this link's log, so the watcher must be stopped before the link
        // is destroyed.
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
    // An update run ends with its own start of the client; it gets a bounded time to
    // finish before the watcher is stopped.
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
    // Answered leaves the client running, NoAnswer posts the close message here, and NoBus only
    // logs.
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

void ClientLink::updateReceived(const std::string& name, const std::string& staged,
                                const std::string& target) {
    std::string base = name;
    // Only a name longer than the suffix counts as a signature, so a file named just ".sig" is
    // treated as an update file.
    if (name.size() > kSigSuffix.size() && name.ends_with(kSigSuffix)) {
        base = name.substr(0, name.size() - kSigSuffix.size());
        // A second upload under the same base name replaces the first and deletes its staged file.
        auto [it, fresh] = sigs_.try_emplace(base, staged);
        if (!fresh) {
            ::unlink(it->second.c_str());
            it->second = staged;
        }
    } else {
        auto [it, fresh] = files_.try_emplace(base, Staged{staged, target});
        if (!fresh) {
            ::unlink(it->second.path.c_str());
            it->second = Staged{staged, target};
        }
    }
    // For example, "tool.bin" arriving first is logged as waiting for its signature, and
    // "tool.bin.sig" then finds it and starts the run.
    if (files_.count(base) && sigs_.count(base))
        startRun(base);
    else
        tracef(log_, "Update file %s kept until its %s arrives", name.c_str(),
               base == name ? "signature" : "file");
}

void ClientLink::startRun(const std::string& name) {
    UpdatePlan plan;
    plan.name = name;
    // Both entries exist here; erasing them lets a later upload under the same name start a fresh
    // pair.
    plan.staged = files_[name].path;
    plan.target = files_[name].target;
    plan.signature = sigs_[name];
    files_.erase(name);
    sigs_.erase(name);
    plan.key = settings_.updateKeyFile();
    plan.folder = settings_.installPath();
    plan.passthrough = settings_.passthrough();

    // Held by both runs_ and the thread, so the run outlives runs_.clear() and the link itself.
    auto run = std::make_shared<UpdateRun>();
    run->notifier = &notifier_;
    run->log = &log_;
    run->clock = &clock_;
    // Runs follow each other: a new one waits in its own thread for the one before.
    std::shared_ptr<UpdateRun> before = runs_.empty() ? nullptr : runs_.back();
    runs_.push_back(run);
    // The plan is copied into the thread, which reaches the link's notifier, log and clock only
    // through run.
    std::thread([run, before, plan] {
        if (before) {
            std::unique_lock lock(before->mutex);
            before->cv.wait(lock, [&] { return before->done; });
        }
        installAndRun(*run, plan);
        run->finish();
    }).detach();
}

void ClientLink::waitForUpdate() {
    if (runs_.empty())
        return;
    // The last run ends after all the others.
    if (!runs_.back()->waitDone(updateCloseWait_)) {
        tracef(log_, "The update goes on without the host");
        // On timeout every run drops the link's notifier, log and clock, so threads still working
        // never touch them after the link is gone.
        for (const auto& run : runs_)
            run->letGo();
    }
    runs_.clear();
}

void ClientLink::runUpdate() {
    // A run on the stack with no thread: runUpdater returns before run is destroyed, so no letGo
    // is needed.
    UpdateRun run;
    run.notifier = &notifier_;
    run.log = &log_;
    run.clock = &clock_;
    runUpdater(run, settings_.installPath(), settings_.passthrough());
}

}  // namespace qv::drv
