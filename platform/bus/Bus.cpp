#include "platform/bus/Bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/bus/DriverSenders.h"
#include "platform/diag/Diag.h"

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

// The connection's unique name is not asked for: that waits for the bus's answer.
std::string freshToken() {
    std::random_device rd;
    uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    return std::to_string(::getpid()) + "/" + std::to_string(v);
}

// True when everything queued on the connection has been written and the bus has
// taken the connection in.
bool drained(sd_bus* bus) {
    return sd_bus_is_ready(bus) > 0 && (sd_bus_get_events(bus) & POLLOUT) == 0;
}

// The bus's id as 32 hex digits; only for a connection the bus has taken in (else it would wait).
std::string busIdOf(sd_bus* bus) {
    sd_id128_t id;
    char text[SD_ID128_STRING_MAX];
    if (sd_bus_is_ready(bus) <= 0 || sd_bus_get_bus_id(bus, &id) < 0)
        return {};
    return sd_id128_to_string(id, text);
}

// Moves the connection on as far as it goes without waiting: connecting,
// authenticating, writing what is queued, reading what arrived. Negative on error.
int pump(sd_bus* bus) {
    int r;
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    return r;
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
        // Never waits for the bus: whoever must get something out drains it first, bounded.
        sd_bus_close_unref(bus_);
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

// The emitter never waits for the bus. Its messages are held until the bus has taken
// the connection in and the connection is registered as a driver's (the client
// believes nothing before that), then queued on the connection and written as far as
// the socket takes them at once; a thread of the emitter moves on what a slow bus
// leaves. Every use of the connection is under the mutex, and nothing blocks while
// it is held.
struct MessageEmitter::Impl {
    struct Held {
        Message m;
        uint32_t w;
        int32_t l;
    };
    static constexpr size_t kMaxHeld = 65536;

    std::function<void(std::string_view)> onProblem;
    std::mutex mutex;
    Connection conn;
    bool reportedUnavailable = false;
    bool registered = false;
    std::deque<Held> held;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::thread writer;

    void problem(const std::string& text) {
        if (onProblem)
            onProblem(text);
    }
    void wake() {
        uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }
    // With the mutex held: sends what is held once the connection is registered.
    // Negative on a failed connection.
    int advance() {
        int r = pump(conn.raw());
        if (r < 0)
            return r;
        if (!registered && sd_bus_is_ready(conn.raw()) > 0) {
            const char* unique = nullptr;
            const std::string busId = busIdOf(conn.raw());
            if (sd_bus_get_unique_name(conn.raw(), &unique) < 0 || !unique || busId.empty() ||
                !registerDriverConnection(busId, unique))
                problem(
                    "cannot register this driver's bus connection; the client will not take its messages");
            registered = true;
        }
        if (!registered)
            return 0;
        while (!held.empty()) {
            const Held& h = held.front();
            r = sd_bus_emit_signal(conn.raw(), kObjectPath, kInterface, memberName(h.m), kMessageSignature,
                                   h.w, h.l);
            if (r < 0)
                return r;
            held.pop_front();
        }
        return pump(conn.raw());
    }
    bool settled() { return !conn.isOpen() || (registered && held.empty() && drained(conn.raw())); }
    void failed(int r) {
        problem(errorText("the session bus connection failed; messages are not sent", r));
        conn.close();
        held.clear();
        registered = false;
    }
    void writerLoop() {
        for (;;) {
            pollfd fds[2] = {};
            int n = 1;
            fds[0].fd = wakeFd;
            fds[0].events = POLLIN;
            int timeoutMs = -1;
            {
                std::lock_guard lock(mutex);
                if (!settled()) {
                    fds[1].fd = sd_bus_get_fd(conn.raw());
                    const int ev = sd_bus_get_events(conn.raw());
                    fds[1].events = static_cast<short>(ev > 0 ? ev : POLLIN);
                    n = 2;
                    timeoutMs = 100;  // the bus's own time-outs (authentication) are looked at again soon
                }
            }
            int r;
            do {
                r = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
            } while (r < 0 && errno == EINTR);
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                (void)!::read(wakeFd, &v, sizeof v);
            }
            if (stopping)
                return;
            std::lock_guard lock(mutex);
            if (conn.isOpen() && (r = advance()) < 0)
                failed(r);
        }
    }
};

MessageEmitter::MessageEmitter(std::function<void(std::string_view)> onProblem)
    : impl_(std::make_unique<Impl>()) {
    impl_->onProblem = std::move(onProblem);
}

MessageEmitter::~MessageEmitter() {
    // What is held and queued (the close message above all) gets a bounded time to go out.
    const auto deadline = std::chrono::steady_clock::now() + kDrainWait;
    for (;;) {
        {
            std::lock_guard lock(impl_->mutex);
            if (impl_->settled())
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            impl_->problem("the session bus did not take the last messages in time");
            break;
        }
        impl_->wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (impl_->writer.joinable()) {
        impl_->stopping = true;
        impl_->wake();
        impl_->writer.join();
    }
    if (impl_->wakeFd >= 0)
        ::close(impl_->wakeFd);
}

bool MessageEmitter::emit(Message m, uint32_t wParam, int32_t lParam) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->conn.isOpen()) {
        std::string err;
        // Opening connects without waiting; only an address that cannot be reached fails here.
        if (!impl_->conn.open(&err)) {
            if (!impl_->reportedUnavailable)
                impl_->problem(err + "; messages are not sent");
            impl_->reportedUnavailable = true;
            return false;
        }
        impl_->reportedUnavailable = false;
        impl_->registered = false;
    }
    if (impl_->wakeFd < 0) {
        impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (impl_->wakeFd < 0) {
            impl_->problem("cannot create the emitter's wake-up event");
            return false;
        }
        impl_->writer = std::thread([impl = impl_.get()] { impl->writerLoop(); });
    }
    if (impl_->held.size() >= Impl::kMaxHeld) {
        impl_->problem(std::string(memberName(m)) + ": the session bus takes nothing; message dropped");
        return false;
    }
    impl_->held.push_back({m, wParam, lParam});
    if (const int r = impl_->advance(); r < 0) {
        impl_->problem(errorText(memberName(m), r));
        impl_->failed(r);
        return false;
    }
    if (!impl_->settled())
        impl_->wake();
    return true;
}

// ---- MessageListener

struct MessageListener::Impl {
    Handler handler;
    Connection conn;
    sd_bus_slot* slot = nullptr;
    std::map<std::string, bool> senders;  // verdict by unique name (never reused on a bus)

    // Whether the sender is a connection a driver of this user registered (see
    // DriverSenders.h). The bus daemon fills in the sender; the message cannot lie about it.
    bool fromDriver(sd_bus_message* msg, const char* member) {
        const char* sender = sd_bus_message_get_sender(msg);
        if (!sender)
            return false;
        auto known = senders.find(sender);
        if (known != senders.end() && known->second)
            return true;
        std::string why;
        const bool ok = isRegisteredDriver(busIdOf(conn.raw()), sender, &why);
        if (!ok && known == senders.end())
            qv::diag::report(std::string("Bus message ") + member + " from " + sender +
                             " refused: not a driver of this session (" + why + ")");
        senders[sender] = ok;
        return ok;
    }

    static int onSignal(sd_bus_message* msg, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        const char* member = sd_bus_message_get_member(msg);
        auto which = messageFromMember(member ? member : "");
        if (!which)
            return 0;
        if (!self->fromDriver(msg, member))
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
    bool subscribed = false;  // the bus took the subscription to the question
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

    static int onSubscribed(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        if (!sd_bus_message_is_method_error(reply, nullptr))
            static_cast<WatcherShared*>(userdata)->subscribed = true;
        return 0;
    }

    static int onQuestion(sd_bus_message* msg, void* /*userdata*/, sd_bus_error*) {
        sd_bus* bus = sd_bus_message_get_bus(msg);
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
    auto shared = std::make_shared<WatcherShared>();
    int r = sd_bus_add_match_async(conn->raw(), &slot, signalMatch(kCanIClose).c_str(), &Impl::onQuestion,
                                   &Impl::onSubscribed, shared.get());
    if (r < 0) {
        impl_->problem(errorText("cannot subscribe to the close question", r));
        return false;
    }
    // The watcher answers from the moment start() returns, on a bus that answers; a
    // slow bus holds the host's DriverOpen at most kSubscribeWait.
    const auto deadline = std::chrono::steady_clock::now() + kSubscribeWait;
    while (!shared->subscribed) {
        if ((r = pump(conn->raw())) < 0 || shared->subscribed)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        waitForBus(conn->raw(), -1, static_cast<int>(left.count()));
    }
    if (r < 0) {
        sd_bus_slot_unref(slot);
        impl_->problem(errorText("cannot subscribe to the close question", r));
        return false;
    }
    if (!shared->subscribed)
        impl_->problem("the session bus did not confirm the subscription in time; the watcher goes on");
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
    state.token = freshToken();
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
    // Subscribed before asking (the bus takes one connection's requests in order), so
    // that no answer can come too early; nothing here waits beyond the time-out.
    int r = sd_bus_add_match_async(conn.raw(), &slot, signalMatch(kYouCanNotClose).c_str(), onAnswer, nullptr,
                                   &state);
    if (r < 0) {
        if (error)
            *error = errorText("cannot subscribe to the close answer", r);
        return CloseAnswer::NoBus;
    }
    r = sd_bus_emit_signal(conn.raw(), kObjectPath, kInterface, kCanIClose, kHandshakeSignature,
                           state.token.c_str());
    if (r < 0) {
        if (error)
            *error = errorText("cannot ask the close question", r);
        sd_bus_slot_unref(slot);
        return CloseAnswer::NoBus;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!state.answered) {
        while (!state.answered && (r = sd_bus_process(conn.raw(), nullptr)) > 0) {
        }
        if (r < 0)
            break;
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
