#include "host/rdp/ChannelHost.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "driver/protocol/Announcement.h"
#include "host/core/HostCore.h"
#include "host/core/RecordFramer.h"

namespace qv::host {

namespace {
enum class Kind { Open, Data, Close, Quit };
struct Task {
    Kind kind;
    std::vector<uint8_t> bytes;
};
// Bytes that end no message are handed over without waking the driver thread, unless
// this much is waiting; and they never wait longer than kLinger for the rest.
constexpr size_t kWakeBytes = 64 * 1024;
// Bytes gather in data tasks of about this size; a task's storage is reused for a later
// one, and kept only when it is no larger than kSpareBytes.
constexpr size_t kTaskBytes = 256 * 1024;
constexpr size_t kSpareBytes = 1024 * 1024;
constexpr auto kLinger = std::chrono::milliseconds(10);
}  // namespace

struct ChannelHost::State {
    Options options;
    Writer writer;
    Logger logger;

    std::mutex mutex;
    std::condition_variable wake;     // the driver thread waits for tasks
    std::condition_variable settled;  // callers wait for room, a close or the end
    std::deque<Task> tasks;   // bytes that come one after another gather in one data task
    std::vector<uint8_t> spare;  // the storage of the last data task done, for the next one
    bool ready = false;       // the data waiting ends a message (or is plenty): worth a wake
    bool idle = false;        // the driver thread waits for tasks
    size_t queued = 0;        // bytes of the data tasks not yet taken
    bool losing = false;      // the rest of this connection's bytes are given up
    uint64_t closesDone = 0;  // closes the driver thread has finished
    bool finished = false;    // the driver thread has ended
    Counters counters;
    std::thread thread;

    void log(const std::string& line) {
        if (logger)
            logger(line);
    }
    void post(Task task) {
        {
            std::lock_guard lock(mutex);
            queued += task.bytes.size();
            tasks.push_back(std::move(task));
            ready = true;  // the data before it goes on as it is
        }
        wake.notify_one();
    }
    // Adds bytes behind what waits already; called with the lock held. Returns whether
    // the driver thread is to be woken for them: when they end a message (or are plenty),
    // and for the first bytes after a pause, so that it starts timing how long the rest
    // of their message takes.
    bool gather(const uint8_t* bytes, size_t n, bool messageEnds) {
        const bool first = tasks.empty();
        if (tasks.empty() || tasks.back().kind != Kind::Data || tasks.back().bytes.size() >= kTaskBytes) {
            tasks.push_back({Kind::Data, std::move(spare)});
            spare = {};
            tasks.back().bytes.clear();
            tasks.back().bytes.reserve(kTaskBytes + n);  // grows no further in the usual case
        }
        auto& waiting = tasks.back().bytes;
        waiting.insert(waiting.end(), bytes, bytes + n);
        queued += n;
        if (messageEnds || waiting.size() >= kWakeBytes)
            ready = true;
        return idle && (ready || first);
    }
    // Waits for the next task and takes it; called with the lock held.
    Task next(std::unique_lock<std::mutex>& lock) {
        idle = true;
        auto due = [&] { return !tasks.empty() && (ready || tasks.front().kind != Kind::Data); };
        while (!due()) {
            if (tasks.empty())
                wake.wait(lock);
            else if (wake.wait_for(lock, kLinger) == std::cv_status::timeout)
                break;  // the rest of the message is late: what is there goes on alone
        }
        idle = false;
        Task task = std::move(tasks.front());
        tasks.pop_front();
        if (tasks.empty())
            ready = false;
        return task;
    }
    void run();
};

void ChannelHost::State::run() {
    // The core lives on this thread: every call into the driver is made from here.
    HostCore host;
    bool loaded = false, failed = false, opened = false;
    std::vector<uint8_t> block;  // the announcement sent at this open
    std::vector<uint8_t> reply;  // storage reused from reply to reply
    uint64_t records = 0, replies = 0;  // counted here, published after each task
    RecordFramer framer([&](const uint8_t* record, uint16_t length) {
        if (length == RecordFramer::kRequestSize &&
            (record[0] | (record[1] << 8)) == RecordFramer::kAnnouncementRequest) {
            // The server asks for the announcement again (it opened the channel after ours
            // went out, as xrdp's session does); never a record for the driver.
            if (!block.empty() && !writer(block.data(), block.size()))
                log("CTXQVRX: the announcement could not be sent to the server");
            return;
        }
        host.arrive(record, length);
        while (host.takeReply(reply)) {
            if (!writer(reply.data(), reply.size()))
                log("CTXQVRX: a reply could not be sent to the server");
            ++replies;
        }
        ++records;
    });
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex);
            task = next(lock);
        }
        switch (task.kind) {
            case Kind::Open: {
                if (!loaded && !failed) {
                    std::string error;
                    loaded = host.load({options.driverPath, options.maxWrite, options.configIni, 5}, &error);
                    if (!loaded) {
                        failed = true;
                        log("CTXQVRX: cannot load " + options.driverPath + ": " + error);
                    }
                }
                if (!loaded || opened)
                    break;
                if (int rc = host.open(); rc != 0) {
                    log("CTXQVRX: DriverOpen failed: " + std::to_string(rc));
                    break;
                }
                opened = true;
                framer.reset();
                uint16_t reported = 0;
                if (host.info(qv::drv::kAnnouncementSize, &block, &reported) != 0) {
                    block.clear();
                    log("CTXQVRX: DriverInfo failed");
                    break;
                }
                if (!writer(block.data(), block.size()))
                    log("CTXQVRX: the announcement could not be sent to the server");
                break;
            }
            case Kind::Data:
                if (opened) {
                    framer.feed(task.bytes.data(), task.bytes.size());
                } else {
                    log("CTXQVRX: " + std::to_string(task.bytes.size()) +
                        " bytes arrived while the driver is not open; dropped");
                }
                break;
            case Kind::Close:
                if (opened) {
                    if (framer.pending())
                        log("CTXQVRX: channel closed inside a record; " + std::to_string(framer.pending()) +
                            " bytes dropped");
                    host.close();
                    opened = false;
                    framer.reset();
                }
                break;
            case Kind::Quit:
                if (opened)
                    host.close();
                host.unload();
                break;
        }
        {
            std::lock_guard lock(mutex);
            queued -= task.bytes.size();
            if (task.kind == Kind::Data && task.bytes.capacity() > spare.capacity() &&
                task.bytes.capacity() <= kSpareBytes)
                spare = std::move(task.bytes);
            counters.dropped = framer.dropped();
            counters.records = records;
            counters.replies = replies;
            if (task.kind == Kind::Close)
                ++closesDone;
            if (task.kind == Kind::Quit)
                finished = true;
        }
        settled.notify_all();
        if (task.kind == Kind::Quit)
            return;
    }
}

ChannelHost::Options ChannelHost::optionsFrom(const std::vector<std::string>& words) {
    Options options;
    options.driverPath = kDefaultDriver;
    for (const auto& word : words) {
        auto colon = word.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = word.substr(0, colon), value = word.substr(colon + 1);
        if (key == "driver" && !value.empty()) {
            options.driverPath = value;
        } else if (key == "config") {
            options.configIni = value;
        } else if (key == "maxwrite") {
            char* end = nullptr;
            unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (!value.empty() && *end == '\0' && n >= 1 && n <= 65535)
                options.maxWrite = static_cast<uint16_t>(n);
        }
    }
    return options;
}

ChannelHost::ChannelHost(Options options, Writer writer, Logger logger) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->writer = std::move(writer);
    state_->logger = std::move(logger);
    // The thread holds the state too, so a thread that outlives a bounded wait never
    // touches freed memory.
    state_->thread = std::thread([state = state_] { state->run(); });
}

ChannelHost::~ChannelHost() {
    state_->post({Kind::Quit, {}});
    std::unique_lock lock(state_->mutex);
    bool done = state_->settled.wait_for(lock, state_->options.closeLimit, [&] { return state_->finished; });
    lock.unlock();
    if (done) {
        state_->thread.join();
    } else {
        state_->log("CTXQVRX: the driver did not unload in time; left to finish by itself");
        state_->thread.detach();
    }
}

void ChannelHost::open() {
    {
        std::lock_guard lock(state_->mutex);
        state_->losing = false;
    }
    state_->post({Kind::Open, {}});
}

void ChannelHost::data(const uint8_t* bytes, size_t n, bool messageEnds) {
    if (!bytes || n == 0)
        return;
    std::unique_lock lock(state_->mutex);
    const auto limit = state_->options.queueLimit;
    if (!state_->losing && state_->queued + n > limit && state_->queued > 0) {
        state_->ready = true;  // what waits is to be taken now, whether its message ended or not
        state_->wake.notify_one();
        // Wait for room while the driver thread gets on; it made none for the whole limit:
        // the rest of the connection is given up, so no file ends with bytes missing.
        uint64_t before = state_->queued;
        auto deadline = std::chrono::steady_clock::now() + state_->options.closeLimit;
        while (state_->queued + n > limit && state_->queued > 0) {
            if (state_->settled.wait_until(lock, deadline) == std::cv_status::timeout) {
                if (state_->queued >= before) {
                    state_->losing = true;
                    break;
                }
                before = state_->queued;
                deadline = std::chrono::steady_clock::now() + state_->options.closeLimit;
            }
        }
        if (state_->losing) {
            lock.unlock();
            state_->log("CTXQVRX: the driver stays behind; the rest of this connection's data is dropped");
            lock.lock();
        }
    }
    if (state_->losing) {
        state_->counters.lost += n;
        return;
    }
    const bool wake = state_->gather(bytes, n, messageEnds);
    lock.unlock();
    if (wake)
        state_->wake.notify_one();
}

bool ChannelHost::close() {
    uint64_t target;
    {
        std::lock_guard lock(state_->mutex);
        target = state_->closesDone + 1;
    }
    state_->post({Kind::Close, {}});
    std::unique_lock lock(state_->mutex);
    bool done = state_->settled.wait_for(lock, state_->options.closeLimit,
                                         [&] { return state_->closesDone >= target; });
    if (!done) {
        lock.unlock();
        state_->log("CTXQVRX: the driver did not close in time; left to finish by itself");
    }
    return done;
}

ChannelHost::Counters ChannelHost::counters() const {
    std::lock_guard lock(state_->mutex);
    return state_->counters;
}

}  // namespace qv::host
