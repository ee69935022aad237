#include "platform/bus/Bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace qv::bus {
namespace {

std::string errorText(const char* what, int r) {
    return std::string(what) + ": " + std::strerror(-r);
}

std::string signalMatch(const char* member) {
    std::string m = "type='signal',path='";
    m += kObjectPath;
    m += "',interface='";
    m += kInterface;
    m += "'";
    if (member) {
        m += ",member='";
        m += member;
        m += "'";
    }
    return m;
}

// Waits for traffic on the bus (and optionally a second descriptor) up to timeoutMs (-1: no limit).
// Returns false when the second descriptor woke the wait.
bool waitForBus(sd_bus* bus, int extraFd, int timeoutMs) {
    pollfd fds[2] = {};
    fds[0].fd = sd_bus_get_fd(bus);
    int ev = sd_bus_get_events(bus);
    fds[0].events = static_cast<short>(ev > 0 ? ev : POLLIN);
    int n = 1;
    if (extraFd >= 0) {
        fds[1].fd = extraFd;
        fds[1].events = POLLIN;
        n = 2;
    }
    int r;
    do {
        r = ::poll(fds, n, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return !(n == 2 && (fds[1].revents & POLLIN));
}

std::string freshToken(const std::string& uniqueName) {
    std::random_device rd;
    uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    return uniqueName + "/" + std::to_string(::getpid()) + "/" + std::to_string(v);
}

}  // namespace

const char* memberName(Message m) {
    switch (m) {
        case Message::FileBegin:
            return kFileBegin;
        case Message::FileFlow:
            return kFileFlow;
        case Message::FileEnd:
            return kFileEnd;
        case Message::VcClose:
            return kVcClose;
    }
    return kVcClose;
}

std::optional<Message> messageFromMember(std::string_view member) {
    if (member == kFileBegin)
        return Message::FileBegin;
    if (member == kFileFlow)
        return Message::FileFlow;
    if (member == kFileEnd)
        return Message::FileEnd;
    if (member == kVcClose)
        return Message::VcClose;
    return std::nullopt;
}

// ---- Connection

Connection::~Connection() {
    close();
}

bool Connection::open(std::string* error) {
    close();
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        if (error)
            *error = errorText("no session bus", r);
        return false;
    }
    bus_ = bus;
    return true;
}

void Connection::close() {
    if (bus_) {
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
    }
}

std::string Connection::uniqueName() const {
    const char* name = nullptr;
    if (bus_ && sd_bus_get_unique_name(bus_, &name) >= 0 && name)
        return name;
    return {};
}

// ---- MessageEmitter

struct MessageEmitter::Impl {
    std::function<void(std::string_view)> onProblem;
    std::mutex mutex;
    Connection conn;
    bool reportedUnavailable = false;

    void problem(const std::string& text) {
        if (onProblem)
            onProblem(text);
    }
};

MessageEmitter::MessageEmitter(std::function<void(std::string_view)> onProblem)
    : impl_(std::make_unique<Impl>()) {
    impl_->onProblem = std::move(onProblem);
}

MessageEmitter::~MessageEmitter() = default;

bool MessageEmitter::emit(Message m, uint32_t wParam, int32_t lParam) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->conn.isOpen()) {
        std::string err;
        if (!impl_->conn.open(&err)) {
            if (!impl_->reportedUnavailable)
                impl_->problem(err + "; messages are not sent");
            impl_->reportedUnavailable = true;
            return false;
        }
        impl_->reportedUnavailable = false;
    }
    int r = sd_bus_emit_signal(impl_->conn.raw(), kObjectPath, kInterface, memberName(m), kMessageSignature,
                               wParam, lParam);
    if (r >= 0)
        r = sd_bus_flush(impl_->conn.raw());
    if (r < 0) {
        impl_->problem(errorText(memberName(m), r));
        impl_->conn.close();
        return false;
    }
    return true;
}

// ---- MessageListener

struct MessageListener::Impl {
    Handler handler;
    Connection conn;
    sd_bus_slot* slot = nullptr;

    static int onSignal(sd_bus_message* msg, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        const char* member = sd_bus_message_get_member(msg);
        auto which = messageFromMember(member ? member : "");
        if (!which)
            return 0;
        uint32_t w = 0;
        int32_t l = 0;
        if (sd_bus_message_read(msg, kMessageSignature, &w, &l) < 0)
            return 0;
        if (self->handler)
            self->handler(*which, w, l);
        return 0;
    }
};

MessageListener::MessageListener(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
}

MessageListener::~MessageListener() {
    if (impl_->slot)
        sd_bus_slot_unref(impl_->slot);
}

bool MessageListener::open(std::string* error) {
    if (impl_->slot) {
        sd_bus_slot_unref(impl_->slot);
        impl_->slot = nullptr;
    }
    if (!impl_->conn.open(error))
        return false;
    int r = sd_bus_add_match(impl_->conn.raw(), &impl_->slot, signalMatch(nullptr).c_str(), &Impl::onSignal,
                             impl_.get());
    if (r < 0) {
        if (error)
            *error = errorText("cannot subscribe to the driver's messages", r);
        impl_->conn.close();
        return false;
    }
    return true;
}

int MessageListener::fd() const {
    return impl_->conn.isOpen() ? sd_bus_get_fd(impl_->conn.raw()) : -1;
}

void MessageListener::dispatch() {
    if (!impl_->conn.isOpen())
        return;
    while (sd_bus_process(impl_->conn.raw(), nullptr) > 0) {
    }
}

void MessageListener::waitAndDispatch(std::chrono::milliseconds timeout) {
    if (!impl_->conn.isOpen())
        return;
    dispatch();
    waitForBus(impl_->conn.raw(), -1, static_cast<int>(timeout.count()));
    dispatch();
}

// ---- CloseWatcher

namespace {
// Shared by the watcher object and its thread, so that a thread that outlives a
// stop() time-out never touches freed memory.
struct WatcherShared {
    std::atomic<bool> finished{false};
    int stopFd = -1;
    ~WatcherShared() {
        if (stopFd >= 0)
            ::close(stopFd);
    }
};
}  // namespace

struct CloseWatcher::Impl {
    std::function<void(std::string_view)> onProblem;
    std::thread thread;
    std::shared_ptr<WatcherShared> shared;

    void problem(const std::string& text) {
        if (onProblem)
            onProblem(text);
    }

    static int onQuestion(sd_bus_message* msg, void* userdata, sd_bus_error*) {
        auto* bus = static_cast<sd_bus*>(userdata);
        const char* token = nullptr;
        if (sd_bus_message_read(msg, kHandshakeSignature, &token) < 0 || !token)
            return 0;
        sd_bus_emit_signal(bus, kObjectPath, kInterface, kYouCanNotClose, kHandshakeSignature, token);
        sd_bus_flush(bus);
        return 0;
    }
};

CloseWatcher::CloseWatcher(std::function<void(std::string_view)> onProblem)
    : impl_(std::make_unique<Impl>()) {
    impl_->onProblem = std::move(onProblem);
}

CloseWatcher::~CloseWatcher() {
    stop(std::chrono::milliseconds(5000));
}

bool CloseWatcher::start() {
    if (running())
        return true;
    stop(std::chrono::milliseconds(5000));
    // The connection and the subscription are made here, so that the watcher
    // answers from the moment start() returns.
    auto conn = std::make_shared<Connection>();
    std::string err;
    if (!conn->open(&err)) {
        impl_->problem(err);
        return false;
    }
    sd_bus_slot* slot = nullptr;
    int r =
        sd_bus_add_match(conn->raw(), &slot, signalMatch(kCanIClose).c_str(), &Impl::onQuestion, conn->raw());
    if (r < 0) {
        impl_->problem(errorText("cannot subscribe to the close question", r));
        return false;
    }
    auto shared = std::make_shared<WatcherShared>();
    shared->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->stopFd < 0) {
        sd_bus_slot_unref(slot);
        impl_->problem("cannot create the watcher's stop event");
        return false;
    }
    impl_->shared = shared;
    impl_->thread = std::thread([conn, slot, shared] {
        for (;;) {
            int processed = 0;
            while ((processed = sd_bus_process(conn->raw(), nullptr)) > 0) {
            }
            if (processed < 0)
                break;  // the bus went away
            if (!waitForBus(conn->raw(), shared->stopFd, -1))
                break;
        }
        sd_bus_slot_unref(slot);
        conn->close();
        shared->finished = true;
    });
    return true;
}

bool CloseWatcher::stop(std::chrono::milliseconds timeout) {
    if (!impl_->shared)
        return true;
    uint64_t one = 1;
    if (::write(impl_->shared->stopFd, &one, sizeof one) < 0) {
        impl_->problem("cannot signal the watcher's stop event");
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!impl_->shared->finished && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bool ended = impl_->shared->finished;
    // A thread that did not end in time is let go: it holds only its own
    // connection and its share of the stop event, and ends at its next wake-up.
    if (ended)
        impl_->thread.join();
    else
        impl_->thread.detach();
    impl_->shared.reset();
    return ended;
}

bool CloseWatcher::running() const {
    return impl_->shared && !impl_->shared->finished;
}

// ---- the closing side

CloseAnswer askCanIClose(std::chrono::milliseconds timeout, std::string* error) {
    Connection conn;
    if (!conn.open(error))
        return CloseAnswer::NoBus;
    struct State {
        std::string token;
        bool answered = false;
    } state;
    state.token = freshToken(conn.uniqueName());
    sd_bus_slot* slot = nullptr;
    auto onAnswer = [](sd_bus_message* msg, void* userdata, sd_bus_error*) -> int {
        auto* st = static_cast<State*>(userdata);
        const char* token = nullptr;
        if (sd_bus_message_read(msg, kHandshakeSignature, &token) < 0 || !token)
            return 0;
        if (st->token == token)
            st->answered = true;
        return 0;
    };
    // Subscribed before asking, so that no answer can come too early.
    int r = sd_bus_add_match(conn.raw(), &slot, signalMatch(kYouCanNotClose).c_str(), onAnswer, &state);
    if (r < 0) {
        if (error)
            *error = errorText("cannot subscribe to the close answer", r);
        return CloseAnswer::NoBus;
    }
    r = sd_bus_emit_signal(conn.raw(), kObjectPath, kInterface, kCanIClose, kHandshakeSignature,
                           state.token.c_str());
    if (r >= 0)
        r = sd_bus_flush(conn.raw());
    if (r < 0) {
        if (error)
            *error = errorText("cannot ask the close question", r);
        sd_bus_slot_unref(slot);
        return CloseAnswer::NoBus;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!state.answered) {
        while (!state.answered && sd_bus_process(conn.raw(), nullptr) > 0) {
        }
        if (state.answered)
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        waitForBus(conn.raw(), -1, static_cast<int>(left.count()));
    }
    sd_bus_slot_unref(slot);
    return state.answered ? CloseAnswer::Answered : CloseAnswer::NoAnswer;
}

}  // namespace qv::bus
