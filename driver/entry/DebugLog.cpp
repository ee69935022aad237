/*
 * Writes the driver's trace lines to a private file created afresh in a given folder. open builds
 * the base name, asks makeUniqueFileName for a name that lstat does not find and creates it
 * exclusively. line cuts each text, appends CR LF and writes it at once, all under mutex_. The
 * first short or failed write sets failed_, which silences the log for the object's life and
 * reports the line to the event log. writing_ mirrors "open and not failed" so enabled() can be
 * read without the lock.
 */
#include "driver/entry/DebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "driver/spool/SpoolNames.h"
#include "platform/system/Environment.h"
#include "platform/system/EventLog.h"

namespace qv::drv {

DebugLog::~DebugLog() {
    close();
}

std::string DebugLog::defaultFolder() {
    // Set but empty is no folder: the log never goes to "/".
    if (auto script = qv::sys::getEnv("LOGSCRIPT"); script && !script->empty())
        return *script;
    return qv::sys::tempFolder();
}

bool DebugLog::open(const std::string& folder) {
    std::lock_guard lock(mutex_);
    // A log already open is kept: a second open returns true and creates no new file.
    if (fd_ >= 0)
        return true;
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    base += kLogFileName;
    auto taken = [](const std::string& p) {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0;
    };
    // Another process can create the chosen name between the lstat check and open; O_EXCL then
    // fails with EEXIST and a new name is tried, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string p = makeUniqueFileName(base, taken);
        if (p.empty())
            return false;
        // O_EXCL with O_NOFOLLOW refuses an existing file or symlink at the path, and 0600 leaves
        // it readable by the owner only (the umask can only narrow it).
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            fd_ = fd;
            path_ = p;
            // A log that failed once stays silent even after it is reopened.
            writing_ = !failed_;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void DebugLog::close() {
    std::lock_guard lock(mutex_);
    writing_ = false;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool DebugLog::enabled() const {
    return writing_.load(std::memory_order_relaxed);
}

void DebugLog::line(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || failed_)
        return;
    // The test shows a 600-character line kept as its first 509 characters.
    std::string out(text.substr(0, kMaxTraceText));
    out += "\r\n";
    ssize_t n;
    do {
        n = ::write(fd_, out.data(), out.size());
    } while (n < 0 && errno == EINTR);
    // A partial write counts as a failure too; the remainder is not retried.
    if (n != static_cast<ssize_t>(out.size())) {
        failed_ = true;
        writing_ = false;
        qv::sys::writeEvent("Trace Module", "Couldn't LogEvent", qv::sys::EventType::Error);
        // The event repeats the line without its CR LF.
        qv::sys::writeEvent("Trace Module", out.substr(0, out.size() - 2), qv::sys::EventType::Error);
    }
}

}  // namespace qv::drv
