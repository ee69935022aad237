#pragma once
// The client's side of the external PDF viewer: finding it (program and version), the
// conversation with the viewer bridge (DoDDE), starting the bridge hidden, the
// first-use rule of version 7, printing a document through the viewer and closing at
// exit what the program started. Plain logic over small interfaces; the Linux parts
// are in SystemParts.h.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/core/dispatch/PrintDispatch.h"
#include "platform/bus/ViewerBus.h"

namespace qv {
class Settings;
class Clock;
class UserMessages;
}  // namespace qv

namespace qv::acrobat {

// Processes by program name.
class ProcessTable {
  public:
    virtual ~ProcessTable() = default;
    virtual bool ExistsInMemory(const std::string& programName) = 0;
    virtual void KillProcess(const std::string& programName) = 0;
};

// The conversation with the viewer bridge.
class Conversation {
  public:
    virtual ~Conversation() = default;
    // The bridge is there (its name on the bus has an owner).
    virtual bool present() = 0;
    // Opening the link: true when the bridge answers within the time given.
    virtual bool open(std::chrono::milliseconds timeout) = 0;
    virtual bus::ViewerReply execute(const std::string& command, std::chrono::milliseconds timeout,
                                     const bus::PrintOptions& options) = 0;
    // Asks the bridge to close, without waiting.
    virtual void requestClose() = 0;
};

// A printer as the print server lists it: its name, its driver (make and model) and
// its port (device address).
struct PrinterEntry {
    std::string deviceName, driverName, port;
};

class Acrobat final : public dispatch::AcrobatLink {
  public:
    // How long a command's answer is waited for (a print is handed to the print server
    // before the bridge answers).
    static constexpr std::chrono::milliseconds kCommandTimeout{30000};
    // The pause between two attempts to open the conversation.
    static constexpr uint32_t kRetryPauseMs = 500;
    // How often the bridge's name is looked for while it starts.
    static constexpr uint32_t kStartPollMs = 100;

    struct Dependencies {
        Settings* settings = nullptr;
        Clock* clock = nullptr;
        UserMessages* messages = nullptr;
        ProcessTable* processes = nullptr;
        Conversation* conversation = nullptr;
        // Waits while the program's events run; null: the clock sleeps.
        std::function<void(uint32_t ms)> wait;
        // Starts a program hidden and does not wait; false when it could not start.
        std::function<bool(const std::string& program)> startHidden;
        // The printers of the print server.
        std::function<std::vector<PrinterEntry>()> printers;
        // The print options this program holds for a printer (the job's settings, the
        // print dialog's choices); sent with the print command. Null: none.
        std::function<bus::PrintOptions(const std::string& printer)> printOptions;
        // The PDF application of the desktop when the registry names none ("" when none).
        std::function<std::string()> desktopApplication;
        std::function<bool(const std::string& path)> fileExists;  // default: a regular file
        std::string bridgePath;  // the viewer bridge program beside the client
        // The version when the registry gives none: the bridge's own.
        int16_t bridgeVersion = 8;
    };
    explicit Acrobat(Dependencies deps);

    // dispatch::AcrobatLink
    bool AcrobatIsRunning() override;
    bool DoDDE(const std::string& command, bool startIfNeeded) override;

    // The program path and version, as the options dialog and the log show them.
    std::string GetAcrobatAppPath();
    int16_t GetAcrobatVersion();
    void FindAcrobatReader();
    bool StartAcrobat(uint32_t waitMs);
    void CloseAcrobat();
    // The viewer's half of printing: true when the viewer took the document for the
    // printer; false and why when the printer is unknown or the viewer did not take it.
    bool PrintToPrinter2(const std::string& printerName, const std::string& documentPath, std::string& why);

    // What the options dialog shows: the program as found now, whether it and the
    // bridge that drives it are both there, and the version.
    struct Info {
        std::string program;
        bool exists = false;
        int majorVersion = 0;
    };
    Info CurrentInfo();

    const std::string& acrobatPath() const { return path_; }
    int16_t acrobatVersion() const { return version_; }
    bool started() const { return started_; }
    // The last command's failure ("" after success).
    const std::string& lastProblem() const { return problem_; }

  private:
    // DoDDE with the print options that go with the command.
    bool send(const std::string& command, bool startIfNeeded, const bus::PrintOptions& options);
    uint32_t ddeWait();
    void pause(uint32_t ms);
    bool fileExists(const std::string& path) const;
    std::string programName();
    void tellNotFound(const std::string& detail);

    Dependencies deps_;
    std::string path_;
    int16_t version_ = 0;
    std::string programName_;
    uint32_t ddeWait_ = 0;
    bool started_ = false;
    std::string problem_;
};

}  // namespace qv::acrobat
