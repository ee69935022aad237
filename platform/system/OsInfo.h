#pragma once
// The operating-system facts the progress log header shows, read from
// /etc/os-release, uname, /proc/meminfo, /proc/uptime, the locale and the environment.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"

namespace qv::sys {

struct OsInformation {
    std::string caption;                  // "Debian GNU/Linux 12 (bookworm)"
    std::string countryCode;              // from the locale, e.g. "US"
    std::string csdVersion;               // kernel release
    std::string csName;                   // host name
    std::string freePhysicalMemory;       // KiB
    std::string freeVirtualMemory;        // KiB (free memory + free swap)
    std::string lastBootUpTime;           // yyyymmddHHMMSS.000000+mmm
    std::string organization;             // empty on Linux
    std::string osLanguage;               // 1033, 1036 or 3084
    std::string registeredUser;           // the user's login name
    std::string servicePackMajorVersion;  // "0"
    std::string servicePackMinorVersion;  // "0"
    std::string systemDirectory;          // "/usr/lib"
    std::string totalVirtualMemorySize;   // KiB (memory + swap)
    std::string windowsDirectory;         // "/"
    std::string totalVisibleMemorySize;   // KiB
};

// Empty when the facts cannot be read (no /proc, no uname).
std::optional<OsInformation> queryOsInformation();

// Where the facts come from; tests point these at their own files and time.
struct OsSources {
    std::vector<std::string> osRelease{"/etc/os-release", "/usr/lib/os-release"};  // first readable wins
    std::string meminfo = "/proc/meminfo";
    std::string uptime = "/proc/uptime";
    std::optional<std::time_t> now;  // empty: the current time
};
std::optional<OsInformation> queryOsInformation(const OsSources& sources);

// A moment in the WMI date-time text: yyyymmddHHMMSS.000000 then the sign and the
// offset from UTC in minutes as three digits ("20261205222200.000000-300").
std::string wmiDateTime(const LocalTime& t);

}  // namespace qv::sys
