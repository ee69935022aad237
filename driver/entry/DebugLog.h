#pragma once
// The driver's debug log "VDQuorvexLogVC6.txt": each open starts a new numbered
// file (VDQuorvexLogVC61.txt, ... when the plain name exists), every line is
// written at once with CR LF. When a write fails the driver, which has no window
// of its own, reports "Couldn't LogEvent" and the line to syslog under
// "Trace Module" and writes no further line for the rest of the process.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "driver/protocol/TraceLog.h"

namespace qv::drv {

inline constexpr const char* kLogFileName = "VDQuorvexLogVC6.txt";

class DebugLog final : public TraceLog {
  public:
    ~DebugLog() override;
    // The folder the log goes to: "LOGSCRIPT" when set, else the temporary folder.
    static std::string defaultFolder();
    // Creates a new numbered log file in the folder; false when it cannot be created.
    bool open(const std::string& folder);
    void close();
    bool enabled() const override;
    void line(std::string_view text) override;
    const std::string& path() const { return path_; }
    bool failed() const { return failed_; }

  private:
    mutable std::mutex mutex_;
    // Read without the lock: the receiver asks before every trace line of every record.
    std::atomic<bool> writing_{false};
    int fd_ = -1;
    std::string path_;
    bool failed_ = false;
};

}  // namespace qv::drv
