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
}  // namespace

struct ChannelHost::State {
    Options options;
    Writer writer;
    Logger logger;

    std::mutex mutex;
    std::condition_variable wake;     // the driver thread waits for tasks
    std::condition_variable settled;  // callers wait for room, a close or the end
    std::deque<Task> tasks;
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
        }
        wake.notify_one();
    }
    void run();
};

void ChannelHost::State::run() {
    // The core lives on this thread: every call into the driver is made from here.
    HostCore host;
    bool loaded = false, failed = false, opened = false;
    std::vector<uint8_t> block;  // the announcement sent at this open
    std::vector<uint8_t> reply;  // storage reused from reply to reply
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
        uint64_t replies = 0;
        while (host.takeReply(reply)) {
            if (!writer(reply.data(), reply.size()))
                log("CTXQVRX: a reply could not be sent to the server");
            ++replies;
        }
        std::lock_guard lock(mutex);
        ++counters.records;
        counters.replies += replies;
    });
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return !tasks.empty(); });
            task = std::move(tasks.front());
            tasks.pop_front();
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
            counters.dropped = framer.dropped();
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

void ChannelHost::data(const uint8_t* bytes, size_t n) {
    if (!bytes || n == 0)
        return;
    std::unique_lock lock(state_->mutex);
    const auto limit = state_->options.queueLimit;
    if (!state_->losing && state_->queued + n > limit && state_->queued > 0) {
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
    lock.unlock();
    state_->post({Kind::Data, std::vector<uint8_t>(bytes, bytes + n)});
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
