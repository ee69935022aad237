#pragma once
// The conversation with the external PDF viewer ("acroview", topic "control") as
// method calls on the D-Bus session bus. The viewer bridge owns kViewerService and
// serves kViewerObject:
//
//   member    in        out  meaning
//   Execute   (aya(ss)) ()   carries out one command text ("[]", "[FileOpenEx(...)]", ...)
//                            with the print options the client holds for the printer of a
//                            "[FilePrintToEx(...)]" (IPP name and value; empty otherwise);
//                            a command it cannot carry out gets the error kViewerFailed
//
// The command text goes as bytes: a file name on Linux is any bytes, not always UTF-8.
//   Close     ()   ()   closes what the bridge opened and ends it (the window's close)
//
// The client side waits for an answer only a bounded time, with the program's events
// running meanwhile; a bridge that never answers costs at most that time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv::bus {

inline constexpr const char* kViewerService = "org.quorvex.acroview";
inline constexpr const char* kViewerObject = "/org/quorvex/acroview/control";
inline constexpr const char* kViewerInterface = "org.quorvex.acroview.control";
inline constexpr const char* kViewerExecute = "Execute";
inline constexpr const char* kViewerClose = "Close";
inline constexpr const char* kViewerFailed = "org.quorvex.acroview.Error.Failed";

// Print options sent with a command: IPP attribute name and value as text.
using PrintOptions = std::vector<std::pair<std::string, std::string>>;

// Waits ms milliseconds while the caller's events run (null: a plain wait on the bus).
using EventWait = std::function<void(uint32_t ms)>;

struct ViewerReply {
    enum class Status { Done, Refused, NoAnswer, NoBus };
    Status status = Status::NoBus;
    std::string error;  // why, unless Done
    bool ok() const { return status == Status::Done; }
};

class ViewerClient {
  public:
    explicit ViewerClient(EventWait wait = {});
    ~ViewerClient();
    ViewerClient(const ViewerClient&) = delete;
    ViewerClient& operator=(const ViewerClient&) = delete;

    // True when the bridge's name has an owner on the bus (asks the bus itself).
    bool servicePresent();
    // The process id of the bridge that owns the name on this bus (0 when none does).
    int servicePid();
    // True when the bridge answers a ping within the time given.
    bool serviceAnswers(std::chrono::milliseconds timeout);
    // Sends one command text and waits up to timeout for the bridge's answer.
    ViewerReply execute(const std::string& command, std::chrono::milliseconds timeout,
                        const PrintOptions& options = {});
    // Asks the bridge to close; does not wait for it. False when it could not be asked.
    bool requestClose();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The bridge's side: owns the name and serves the object on the caller's thread.
class ViewerService {
  public:
    // Returns "" when the command was carried out, else why not.
    using ExecuteHandler = std::function<std::string(const std::string& command, const PrintOptions& options)>;
    ViewerService(ExecuteHandler execute, std::function<void()> onClose);
    ~ViewerService();
    ViewerService(const ViewerService&) = delete;
    ViewerService& operator=(const ViewerService&) = delete;

    enum class OpenResult { Serving, NameTaken, NoBus };
    // Connects, serves the object, then takes the name (so a caller that sees the name
    // finds the object).
    OpenResult open(std::string* error = nullptr);
    // Handles every call that has arrived; false once the bus connection is gone.
    bool process();
    // Waits up to timeoutMs for traffic (-1: no limit).
    void wait(int timeoutMs);
    int fd() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::bus
