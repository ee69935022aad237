#pragma once
// The driver's window messages and its close handshake, carried as signals on the
// D-Bus session bus (the logon session's namespace). Every signal goes out on one
// object path and interface; its member is the message name.
//
//   member                       body   meaning
//   WM_QUORVEX_FILEBEGIN         (ui)   wParam: announced file size, lParam: 0
//   WM_QUORVEX_FILEFLOW          (ui)   wParam: bytes since the previous progress message, lParam: 0
//   WM_QUORVEX_FILEEND           (ui)   wParam: 0, lParam: file bytes in the end record
//   WM_QUORVEX_VCCLOSE           (ui)   wParam: 0, lParam: 0
//   CanICloseQuorvexEXE          (s)    the asking instance's token
//   YouCanNotCloseQuorvexEXE     (s)    the token of the question being answered
//
// wParam is an unsigned 32-bit number ('u'), lParam a signed 32-bit number ('i').
// Senders never wait for a receiver.
//
// Client use (one thread, e.g. a Qt QSocketNotifier on fd()):
//   qv::bus::MessageListener listener([](qv::bus::Message m, uint32_t w, int32_t l) { ... });
//   if (!listener.open(&error)) { log error; run without notifications }
//   notifier = new QSocketNotifier(listener.fd(), QSocketNotifier::Read);
//   connect(notifier, &QSocketNotifier::activated, [&] { listener.dispatch(); });
//   listener.dispatch();  // once after open: messages may already be queued
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sd_bus;

namespace qv::bus {

inline constexpr const char* kObjectPath = "/org/quorvex/Driver";
inline constexpr const char* kInterface = "org.quorvex.Driver";

inline constexpr const char* kFileBegin = "WM_QUORVEX_FILEBEGIN";
inline constexpr const char* kFileFlow = "WM_QUORVEX_FILEFLOW";
inline constexpr const char* kFileEnd = "WM_QUORVEX_FILEEND";
inline constexpr const char* kVcClose = "WM_QUORVEX_VCCLOSE";
inline constexpr const char* kCanIClose = "CanICloseQuorvexEXE";
inline constexpr const char* kYouCanNotClose = "YouCanNotCloseQuorvexEXE";

inline constexpr const char* kMessageSignature = "ui";
inline constexpr const char* kHandshakeSignature = "s";

// The four window messages.
enum class Message { FileBegin, FileFlow, FileEnd, VcClose };

const char* memberName(Message m);
std::optional<Message> messageFromMember(std::string_view member);

// A connection to the session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus).
// Not thread-safe: one connection per thread.
class Connection {
  public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // False and an error text when no session bus can be reached.
    bool open(std::string* error = nullptr);
    bool isOpen() const { return bus_ != nullptr; }
    void close();
    sd_bus* raw() const { return bus_; }
    std::string uniqueName() const;

  private:
    sd_bus* bus_ = nullptr;
};

// Sends the window messages. Opens its connection on first use; thread-safe. Never
// waits for the bus: a slow bus gets what is queued from a thread of the emitter, and
// the destructor gives it at most kDrainWait to take the last messages. Its process
// is registered as a driver (DriverSenders.h) from the first message on.
class MessageEmitter {
  public:
    static constexpr std::chrono::milliseconds kDrainWait{1000};
    // onProblem receives a line when the bus cannot be reached or a send fails.
    explicit MessageEmitter(std::function<void(std::string_view)> onProblem = {});
    ~MessageEmitter();
    // True when the signal was queued for the bus. Never waits for the bus or receivers.
    bool emit(Message m, uint32_t wParam, int32_t lParam);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Receives the window messages on the caller's thread, only those from a driver of
// this user's session (DriverSenders.h); others are dropped with one diagnostic line
// per sender.
class MessageListener {
  public:
    using Handler = std::function<void(Message m, uint32_t wParam, int32_t lParam)>;
    explicit MessageListener(Handler handler);
    ~MessageListener();
    MessageListener(const MessageListener&) = delete;
    MessageListener& operator=(const MessageListener&) = delete;

    // Connects and subscribes; false and an error text when there is no session bus.
    bool open(std::string* error = nullptr);
    // The connection's file descriptor (-1 when not open); readable when messages wait.
    int fd() const;
    // Handles every message that has arrived, calling the handler for each; never blocks.
    void dispatch();
    // Blocks up to timeout for traffic, then dispatches. For programs without an event loop.
    void waitAndDispatch(std::chrono::milliseconds timeout);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The live side of the close handshake: a thread that answers every
// "CanICloseQuorvexEXE" with "YouCanNotCloseQuorvexEXE" carrying the question's token.
class CloseWatcher {
  public:
    static constexpr std::chrono::milliseconds kSubscribeWait{1000};
    explicit CloseWatcher(std::function<void(std::string_view)> onProblem = {});
    ~CloseWatcher();  // stops the thread
    CloseWatcher(const CloseWatcher&) = delete;
    CloseWatcher& operator=(const CloseWatcher&) = delete;

    // Starts the thread; returns once it listens (or could not reach the bus: false).
    bool start();
    // Asks the thread to end and waits up to timeout; true when it ended.
    bool stop(std::chrono::milliseconds timeout);
    bool running() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

enum class CloseAnswer { Answered, NoAnswer, NoBus };

// The closing side: asks "CanICloseQuorvexEXE" with a fresh token and waits up to
// timeout for a "YouCanNotCloseQuorvexEXE" carrying that same token from another
// connection. Its own question and answers meant for other askers never count.
CloseAnswer askCanIClose(std::chrono::milliseconds timeout, std::string* error = nullptr);

}  // namespace qv::bus
