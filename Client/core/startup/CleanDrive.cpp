#include "Client/core/startup/CleanDrive.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Client/core/ProgressLog.h"
#include "Client/core/startup/PrivateTemp.h"
#include "platform/system/Environment.h"

namespace qv::startup {

namespace {

bool fromBefore(const std::string& path, std::optional<FileTime> olderThan) {
    if (!olderThan) {
        return true;
    }
    auto mtime = ModificationTime(path);
    return mtime && *mtime < *olderThan;
}

}  // namespace

int CleanSpoolFolder(const std::string& folder, std::optional<FileTime> olderThan) {
    std::string base = qv::sys::withTrailingSlash(folder);
    int removed = 0;
    // A settings file whose document is no longer there belongs to no job.
    for (const std::string& name : ListJobFiles(base, ".pcf")) {
        std::string path = base + name;
        if (IsRegularFile(ReplaceExtension(path, ".pcf", ".ppf")) || !fromBefore(path, olderThan) ||
            IsFileLocked(path)) {
            continue;
        }
        if (::unlink(path.c_str()) == 0) {
            Trace("Header.CleanDrive -- settings file without its document removed : " + path);
            ++removed;
        }
    }
    // A partial file that no writer holds is what a transfer left when its host
    // ended; while it stays, the driver gives later files of that name another one.
    // Only at start-up: at Exit another connection may still be writing.
    if (olderThan) {
        for (const std::string& name : ListPartialFiles(base)) {
            std::string path = base + name;
            if (!fromBefore(path, olderThan) || IsFileLocked(path)) {
                continue;
            }
            if (::unlink(path.c_str()) == 0) {
                Trace("Header.CleanDrive -- partial file of an ended transfer removed : " + path);
                ++removed;
            }
        }
    }
    return removed;
}

int DeletePattern(const std::string& folder, const std::string& extension,
                  std::optional<FileTime> olderThan) {
    std::string base = qv::sys::withTrailingSlash(folder);
    int deleted = 0;
    for (const std::string& name : ListJobFiles(base, extension)) {
        std::string path = base + name;
        if (olderThan) {
            auto mtime = ModificationTime(path);
            if (!mtime || *mtime >= *olderThan) {
                continue;
            }
        }
        if (::unlink(path.c_str()) == 0) {
            ++deleted;
        }
    }
    return deleted;
}

void CleanDrive(const Settings& settings, std::optional<FileTime> olderThan) {
    Trace("Header.CleanDrive ");
    std::string tmp = PrivateTempFolder();
    Trace("Header.CleanDrive -- strTmpPath = " + tmp);
    struct stat st;
    // Never through a symbolic link: the private folder must be a real folder.
    if (::lstat(tmp.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        for (const char* ext : {".ppf", ".pdf", ".pcf"}) {
            DeletePattern(tmp, ext, olderThan);
        }
        // The lock file of a settings-file edit that a killed process left; one that is
        // held belongs to an edit still running.
        for (const std::string& name : ListJobFiles(tmp, ".pcf.lock")) {
            const std::string path = qv::sys::withTrailingSlash(tmp) + name;
            if (fromBefore(path, olderThan) && !IsFileLocked(path)) {
                ::unlink(path.c_str());
            }
        }
    }
    for (const char* name : {"Path", "RDPPath"}) {
        std::string folder = settings.GetSetting(kApp, kSectionSettings, name, "");
        Trace("Header.CleanDrive -- strTmpPath = " + folder);
        if (folder.empty() && std::string(name) == "Path") {
            folder = qv::sys::defaultSpoolFolder();
        }
        if (folder.empty()) {
            continue;
        }
        CleanSpoolFolder(folder, olderThan);
    }
}

FileTime LeftOverCutoff() {
    auto now = std::chrono::system_clock::now();
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return now;
    }
    // Field 22 (start time in clock ticks since boot) counts from after the
    // command name, which may hold spaces and ends with the last ")".
    auto close = line.rfind(')');
    if (close == std::string::npos) {
        return now;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) {
            startTicks = std::stoull(field);
        }
    }
    long hz = ::sysconf(_SC_CLK_TCK);
    struct timespec boot;
    if (startTicks == 0 || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) {
        return now;
    }
    auto sinceBoot = std::chrono::seconds(boot.tv_sec) + std::chrono::nanoseconds(boot.tv_nsec);
    auto startSinceBoot = std::chrono::milliseconds(startTicks * 1000 / static_cast<unsigned long long>(hz));
    auto age = std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceBoot - startSinceBoot);
    if (age.count() < 0) {
        age = {};
    }
    return now - age - std::chrono::seconds(1);
}

}  // namespace qv::startup
