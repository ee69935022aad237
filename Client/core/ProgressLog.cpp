/*
 * Writes a CR LF text trace file. OpenProgressLog picks LOGSCRIPT or the temporary folder, openIn
 * creates the file exclusively, and a header (time, banner, system information, settings dump when
 * debugging) comes before any trace line. LogLine then adds timestamped lines indented by a depth
 * that entry and exit lines raise and lower across calls. Trace reaches the log registered with
 * setProcessLog, and LogError sends a message to the log, the event log or a message box.
 */
#include "Client/core/ProgressLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Client/core/DumpSettings.h"
#include "Client/core/Settings.h"
#include "Client/core/SystemInformation.h"
#include "Client/core/UserMessages.h"
#include "platform/diag/Diag.h"
#include "platform/system/Environment.h"
#include "platform/system/EventLog.h"

namespace qv {

// Checked here only by Trace and DumpSettings; LogLine called directly writes whatever this value
// is.
bool gbDebug = false;

namespace {

ProgressLog* gProcessLog = nullptr;

std::string twoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// A bare file name: no folder part, nothing that climbs out of the log folder.
bool isPlainFileName(const std::string& name) {
    // Rejects anything open would read as a path: a slash, an embedded NUL or a dot entry.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// "Quorvex.EXE" -> "Quorvex.log"; a name without ".exe" gets ".log" appended.
std::string logNameOf(const std::string& program) {
    // When there is no slash, find_last_of returns npos and npos + 1 wraps to 0, so the whole name
    // is kept.
    std::string base = program.substr(program.find_last_of('/') + 1);
    if (base.size() >= 4) {
        std::string ext = base.substr(base.size() - 4);
        for (char& c : ext) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (ext == ".exe") {
            base.resize(base.size() - 4);
        }
    }
    // An empty base, such as a path ending in "/" or a bare ".exe", becomes the default stem.
    return (base.empty() ? std::string("Quorvex") : base) + ".log";
}

}  // namespace

// Six two-digit fields (year mod 100 through second), then tick mod 100 with no leading zero: tick
// 1234 appends "34" and tick 5 appends "5", giving 14 or 13 digits.
double StampNumber(const Clock& clock) {
    LocalTime t = clock.localNow();
    // GetTickCount read as a signed 32-bit number, its absolute value modulo 100.
    int64_t tick = static_cast<int32_t>(clock.tickCount());
    // The tick is widened to 64 bits first, so even the most negative 32-bit value negates without
    // overflow.
    if (tick < 0) {
        tick = -tick;
    }
    std::string text = twoDigits(t.year % 100) + twoDigits(t.month) + twoDigits(t.day) + twoDigits(t.hour) +
                       twoDigits(t.minute) + twoDigits(t.second) + std::to_string(tick % 100);
    // strtod reads the digit string; 14 digits fit a double exactly, so StampText prints them back
    // unchanged.
    return std::strtod(text.c_str(), nullptr);
}

std::string StampText(const Clock& clock) {
    return std::to_string(static_cast<long long>(StampNumber(clock)));
}

ProgressLog::ProgressLog(Dependencies deps) : deps_(std::move(deps)) {}

ProgressLog::~ProgressLog() {
    CloseProgressLog();
    if (gProcessLog == this) {
        gProcessLog = nullptr;
    }
}

bool ProgressLog::openIn(const std::string& folder, const std::string& fileName, int* error) {
    std::string full = folder + fileName;
    // An old log of ours by this name is replaced; anything else by this name
    // (another user's file, a link, a folder) is never opened, removed or followed.
    struct stat st {};
    // Only a regular file owned by this effective user is unlinked; if that fails, the loop below
    // still runs and O_EXCL moves on to a suffixed name.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::unlink(full.c_str()) != 0) {
        diag::report("Progress log: cannot remove the old " + full + ": " + std::strerror(errno));
    }
    // Only a file this call creates takes the log: a name that someone else made
    // beforehand (in a folder other users share) is left alone and the next one
    // ("name_1.log", "name_2.log", ...) is used.
    const size_t dot = fileName.rfind('.');
    // Example: "app.log" gives stem "app" and ext ".log", so the retries are app_1.log, app_2.log
    // and so on; a name with no dot just gets "_n" appended.
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : fileName.substr(dot);
    for (int n = 0; n < 100; ++n) {
        std::string name = folder + (n == 0 ? fileName : stem + "_" + std::to_string(n) + ext);
        // O_EXCL fails with EEXIST on any existing name, O_NOFOLLOW refuses a link as the last
        // component, and mode 0600 limits the file to its owner.
        int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            path_ = name;
            return true;
        }
        // Any error other than a name clash, such as a missing folder or no permission, ends the
        // search at once so the caller can try another folder.
        if (errno != EEXIST) {
            *error = errno;
            return false;
        }
    }
    *error = EEXIST;
    return false;
}

bool ProgressLog::OpenProgressLog(const std::string& fileName) {
    // Reopening closes the current file first; the indentation depth is kept.
    if (open_) {
        CloseProgressLog();
    }
    if (deps_.clock == nullptr) {
        diag::report("Progress log: no clock given, the log stays closed");
        return false;
    }
    if (!isPlainFileName(fileName)) {
        diag::report("Progress log: refused the file name \"" + fileName + "\"");
        return false;
    }
    const std::string temp = sys::tempFolder();
    std::string folder = sys::getEnv("LOGSCRIPT").value_or("");
    // An unset or empty LOGSCRIPT means the temporary folder; a set one gets a trailing slash
    // before the file name is appended.
    folder = folder.empty() ? temp : sys::withTrailingSlash(folder);

    int error = 0;
    if (!openIn(folder, fileName, &error)) {
        if (folder == temp) {
            diag::report("Progress log: cannot open " + folder + fileName + ": " + std::strerror(error));
            return false;
        }
        // The log folder cannot take the file (missing, not a folder, not writable):
        // the temporary folder takes it instead (the user's own one is made when missing).
        sys::makeFolders(temp);
        diag::report("Progress log: cannot open " + folder + fileName + ": " + std::strerror(error) +
                     "; using " + temp);
        folder = temp;
        if (!openIn(folder, fileName, &error)) {
            diag::report("Progress log: cannot open " + folder + fileName + ": " + std::strerror(error));
            return false;
        }
    }
    sys::writeEvent(deps_.programName, "The Progress log file is : " + folder + fileName,
                    sys::EventType::Information);
    writeHeader();
    // open_ is set only after the header, so the header lines go through writeRaw, which checks
    // fd_ alone.
    open_ = true;
    return true;
}

void ProgressLog::writeHeader() {
    LocalTime t = deps_.clock->localNow();
    writeRaw(std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + " " +
             twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second));
    const std::string stars(43, '*');
    writeRaw(stars);
    writeRaw(padded(std::string(11, ' ') + "Norvale System Inc", 43));
    writeRaw(padded(std::string(11, ' ') + "Quorvex PC Client", 43));
    writeRaw(stars);

    std::string info;
    // The injected function, when set, replaces GetSystemInformation; either one fills info and
    // returns whether it succeeded.
    bool haveInfo = deps_.systemInformation ? deps_.systemInformation(info) : GetSystemInformation(info);
    if (haveInfo) {
        writeRaw("System Information");
        writeRaw(" " + info);
    } else {
        writeRaw("No System Information available");
    }
    DumpSettings();
}

void ProgressLog::DumpSettings() {
    // Needs an open file, debug on and a settings source; if any one is missing, this does
    // nothing.
    if (fd_ < 0 || !gbDebug || deps_.settings == nullptr) {
        return;
    }
    writeRaw(SettingsDumpText(deps_.settings->registry()));
}

// Loops because write may accept fewer bytes than asked; EINTR repeats the call for the same
// bytes.
void ProgressLog::writeRaw(std::string_view text) {
    if (fd_ < 0) {
        return;
    }
    std::string line(text);
    line += "\r\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // a failed write is swallowed; the next line tries again
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void ProgressLog::LogLine(std::string_view text, int delta) {
    std::string stamp = open_ ? LogTimestamp() : std::string();
    // A negative delta lowers the depth before this line and a positive one raises it after, so an
    // entry line and its exit line share one indentation. Example: at depth 1, LogLine(x, +1)
    // writes with 6 spaces and leaves depth 2; LogLine(y, -1) drops back to 1 and also writes with
    // 6 spaces.
    if (delta < 0) {
        indent_ += delta;
        // Clamped at zero so an unmatched exit line cannot give a negative prefix length.
        if (indent_ < 0) {
            indent_ = 0;
        }
    }
    std::string prefix(2 + 4 * static_cast<size_t>(indent_), ' ');
    if (delta > 0) {
        indent_ += delta;
    }
    if (!open_) {
        return;
    }
    writeRaw(stamp + prefix + std::string(text));
}

void ProgressLog::CloseProgressLog() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    open_ = false;
}

std::string ProgressLog::LogTimestamp() const {
    // Local time in ISO 8601 form plus the zone suffix, which reads the clock a second time.
    LocalTime t = deps_.clock->localNow();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf + TimeZoneSuffix();
}

std::string ProgressLog::TimeZoneSuffix() const {
    // The offset in force now, daylight time included, in minutes east of UTC.
    int offset = deps_.clock->localNow().utcOffsetMinutes;
    if (offset == 0) {
        return "Z";
    }
    // Example: offset -330 gives "-5:30", 120 gives "+2:00"; the hour has no leading zero.
    int magnitude = offset < 0 ? -offset : offset;
    return std::string(offset < 0 ? "-" : "+") + std::to_string(magnitude / 60) + ":" +
           twoDigits(magnitude % 60);
}

void ProgressLog::LogError(std::string_view message, int32_t number, int16_t type, int target) {
    const std::string numberText = std::to_string(number);
    switch (target) {
        // The log is opened on demand under the program's name ("app.EXE" gives "app.log"); if
        // that fails, LogLine writes nothing. The three parts are one LogLine call joined by CR
        // LF, so only the first line carries the timestamp and indentation.
        case 0:
            if (!open_) {
                OpenProgressLog(logNameOf(deps_.programName));
            }
            LogLine("Error Number : " + numberText + "\r\nMessage      : " + std::string(message) +
                        "\r\nError Type   : " + std::to_string(type),
                    0);
            break;
        case 1: {
            // Type 1 is an error, type 2 a warning, and any other type information.
            sys::EventType kind = type == 1   ? sys::EventType::Error
                                  : type == 2 ? sys::EventType::Warning
                                              : sys::EventType::Information;
            sys::writeEvent(deps_.programName, std::string(message) + " : " + numberText, kind);
            break;
        }
        case 2: {
            // Only types 1, 2 and 4 produce a box; any other type, or a missing messages sink,
            // shows nothing.
            MessageIcon icon = type == 1   ? MessageIcon::Critical
                               : type == 2 ? MessageIcon::Exclamation
                               : type == 4 ? MessageIcon::Information
                                           : MessageIcon::None;
            if (icon != MessageIcon::None && deps_.messages != nullptr) {
                deps_.messages->show(std::string(message) + " : " + numberText, icon);
            }
            break;
        }
        default:
            diag::report("LogError: unknown target " + std::to_string(target) + " for \"" +
                         std::string(message) + "\"");
            break;
    }
}

void setProcessLog(ProgressLog* log) {
    gProcessLog = log;
}

ProgressLog* processLog() {
    return gProcessLog;
}

// Unlike LogLine, this does nothing at all, not even the depth change, when debug is off or no log
// is registered.
void Trace(std::string_view text, int delta) {
    if (gbDebug && gProcessLog != nullptr) {
        gProcessLog->LogLine(text, delta);
    }
}

}  // namespace qv
