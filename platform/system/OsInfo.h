#pragma once
// The operating-system facts the progress log header shows, read from
// /etc/os-release, uname, /proc/meminfo, /proc/uptime, the locale and the environment.
#include <optional>
#include <string>

namespace qv::sys {

struct OsInformation {
    std::string caption;                 // "Debian GNU/Linux 12 (bookworm)"
    std::string countryCode;             // from the locale, e.g. "US"
    std::string csdVersion;              // kernel release
    std::string csName;                  // host name
    std::string freePhysicalMemory;      // KiB
    std::string freeVirtualMemory;       // KiB (free memory + free swap)
    std::string lastBootUpTime;          // yyyymmddHHMMSS.000000+mmm
    std::string organization;            // empty on Linux
    std::string osLanguage;              // 1033, 1036 or 3084
    std::string registeredUser;          // the user's login name
    std::string servicePackMajorVersion; // "0"
    std::string servicePackMinorVersion; // "0"
    std::string systemDirectory;         // "/usr/lib"
    std::string totalVirtualMemorySize;  // KiB (memory + swap)
    std::string windowsDirectory;        // "/"
    std::string totalVisibleMemorySize;  // KiB
};

// Empty when the facts cannot be read (no /proc, no uname).
std::optional<OsInformation> queryOsInformation();

}  // namespace qv::sys
