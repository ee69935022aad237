#pragma once
// The progress log: a plain-text trace file that support staff switch on
// (Settings "Debug") to follow what the client did with each print job.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock/Clock.h"

namespace qv {

class Settings;
class UserMessages;

// Logging on (Settings "Debug"); every traced step is written only when true.
extern bool gbDebug;

// Local time "YYMMDDHHMMSS" followed by (tick count mod 100), as a number.
double StampNumber(const Clock& clock);
// The stamp as the text of a file name (13 or 14 digits).
std::string StampText(const Clock& clock);

class ProgressLog {
  public:
    struct Dependencies {
        const Clock* clock = nullptr;
        const Settings* settings = nullptr;  // for the settings dump; may be null
        UserMessages* messages = nullptr;    // LogError target 2; may be null
        std::string programName = "Quorvex.EXE";
        // The operating-system block of the header; GetSystemInformation when empty.
        std::function<bool(std::string&)> systemInformation;
    };
    explicit ProgressLog(Dependencies deps);
    ~ProgressLog();

    // Opens folder + fileName (folder: LOGSCRIPT, else the temporary folder) and writes the header.
    bool OpenProgressLog(const std::string& fileName);
    // One traced line; delta +1 after an entry line, -1 before an exit line.
    void LogLine(std::string_view text, int delta = 0);
    void CloseProgressLog();
    // target 0 progress log, 1 event log (syslog), 2 message box.
    void LogError(std::string_view message, int32_t number, int16_t type, int target);

    // Writes the settings dump into the open log (only when gbDebug is on).
    void DumpSettings();

    std::string LogTimestamp() const;
    std::string TimeZoneSuffix() const;

    bool isOpen() const { return open_; }
    int indent() const { return indent_; }
    const std::string& path() const { return path_; }

  private:
    void writeRaw(std::string_view text);  // no timestamp, no indentation, CR LF appended
    void writeHeader();
    bool openIn(const std::string& folder, const std::string& fileName, int* error);
    Dependencies deps_;
    int fd_ = -1;
    bool open_ = false;
    int indent_ = 0;
    std::string path_;
};

// The process-wide log of the running program (set up at start-up).
void setProcessLog(ProgressLog* log);
ProgressLog* processLog();

// LogLine on the process log when gbDebug is on and a log is set.
void Trace(std::string_view text, int delta = 0);

}  // namespace qv
