/*
 * Gathers operating-system facts as text fields in the forms of OsInformation. queryOsInformation
 * needs uname, the memory file and the uptime file, reporting through diag and returning nothing
 * when any of them fails, while os-release, the locale and the user name only fill fields and
 * never cause failure. The boot time is the current time minus the uptime, converted to local time
 * and formatted by wmiDateTime. The overload with OsSources lets the file paths and the current
 * time be chosen.
 */
#include "platform/system/OsInfo.h"

#include <sys/utsname.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/diag/Diag.h"
#include "platform/system/Environment.h"
#include "platform/system/Language.h"

namespace qv::sys {
namespace {

std::optional<std::string> readText(const std::string& path) {
    // Reads the whole file; the result is empty only when the file cannot be opened, and an empty
    // file gives "".
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One value of an os-release file: KEY=value, KEY="value" or KEY='value'.
std::optional<std::string> osReleaseValue(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The key must be followed directly by "=", so a "NAME" key never matches a "PRETTY_NAME="
        // line; "KEY=" gives an empty value.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') {
            continue;
        }
        std::string_view raw = std::string_view(line).substr(key.size() + 1);
        // Trailing spaces and carriage returns are trimmed before the quotes are looked for.
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\r')) {
            raw.remove_suffix(1);
        }
        std::string value;
        if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
            const char quote = raw.front();
            raw = raw.substr(1, raw.size() - 2);
            for (size_t i = 0; i < raw.size(); ++i) {
                // Backslashes escape only inside double quotes: "a\"b" gives a"b, while 'a\b' is
                // kept as it stands.
                if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) {
                    ++i;
                }
                value += raw[i];
            }
        } else {
            value = std::string(raw);
        }
        return value;
    }
    return std::nullopt;
}

// /proc/meminfo in KiB by field name; lines that do not parse are left out.
std::map<std::string, uint64_t> readMeminfo(const std::string& text) {
    std::map<std::string, uint64_t> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        size_t at = line.find_first_not_of(' ', colon + 1);
        if (at == std::string::npos) {
            continue;
        }
        uint64_t value = 0;
        // "MemTotal:  16318412 kB" gives 16318412; from_chars stops at the space, so the unit is
        // ignored.
        const auto [end, ec] = std::from_chars(line.data() + at, line.data() + line.size(), value);
        if (ec == std::errc()) {
            // A field that appears twice keeps its last value.
            out[line.substr(0, colon)] = value;
        }
        (void)end;
    }
    return out;
}

}  // namespace

std::string wmiDateTime(const LocalTime& t) {
    char text[40];
    const int offset = t.utcOffsetMinutes;
    // The offset takes at least three digits after its sign: -300 gives "-300" and 60 gives
    // "+060".
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.000000%c%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, offset < 0 ? '-' : '+', offset < 0 ? -offset : offset);
    return text;
}

std::optional<OsInformation> queryOsInformation() {
    return queryOsInformation(OsSources{});
}

std::optional<OsInformation> queryOsInformation(const OsSources& sources) {
    utsname names{};
    if (::uname(&names) != 0) {
        qv::diag::report("System information: uname failed");
        return std::nullopt;
    }
    const auto meminfoText = readText(sources.meminfo);
    const auto uptimeText = readText(sources.uptime);
    if (!meminfoText || !uptimeText) {
        // Names the meminfo path when it could not be read, otherwise the uptime path.
        qv::diag::report("System information: " + (meminfoText ? sources.uptime : sources.meminfo) +
                         " cannot be read");
        return std::nullopt;
    }
    const auto mem = readMeminfo(*meminfoText);
    double uptime = 0;
    // Only the first number of the uptime file is read; NaN, negative or huge values are rejected
    // before llround and the time_t conversion.
    if (!mem.count("MemTotal") || std::sscanf(uptimeText->c_str(), "%lf", &uptime) != 1 ||
        !std::isfinite(uptime) || uptime < 0 || uptime > 1e10) {
        qv::diag::report("System information: " + sources.meminfo + " or " + sources.uptime +
                         " is not readable");
        return std::nullopt;
    }
    // A field missing from meminfo counts as 0.
    const auto field = [&mem](const char* name) { return mem.count(name) ? mem.at(name) : 0; };

    OsInformation info;
    info.caption = names.sysname;
    // The first readable file decides even without a PRETTY_NAME; the caption then stays uname's
    // sysname.
    for (const std::string& path : sources.osRelease) {
        if (const auto text = readText(path)) {
            if (auto pretty = osReleaseValue(*text, "PRETTY_NAME"); pretty && !pretty->empty()) {
                info.caption = *pretty;
            }
            break;
        }
    }
    info.countryCode = countryFromLocale(messagesLocale());
    info.csdVersion = names.release;
    info.csName = names.nodename;
    // MemAvailable is preferred and MemFree used only when it is absent; free swap is added for
    // the virtual figure.
    const uint64_t freePhysical = mem.count("MemAvailable") ? field("MemAvailable") : field("MemFree");
    info.freePhysicalMemory = std::to_string(freePhysical);
    info.freeVirtualMemory = std::to_string(freePhysical + field("SwapFree"));

    const std::time_t now = sources.now.value_or(std::time(nullptr));
    // Uptime is rounded to whole seconds: now 1000000 and uptime 3599.6 give a boot at 996400.
    const std::time_t boot = now - static_cast<std::time_t>(std::llround(uptime));
    tm parts{};
    localtime_r(&boot, &parts);
    LocalTime bootTime;
    bootTime.year = parts.tm_year + 1900;
    bootTime.month = parts.tm_mon + 1;
    bootTime.day = parts.tm_mday;
    bootTime.hour = parts.tm_hour;
    bootTime.minute = parts.tm_min;
    bootTime.second = parts.tm_sec;
    // tm_gmtoff is in seconds east of UTC, so -18000 becomes -300 minutes.
    bootTime.utcOffsetMinutes = static_cast<int>(parts.tm_gmtoff / 60);
    info.lastBootUpTime = wmiDateTime(bootTime);

    info.osLanguage = std::to_string(static_cast<int>(languageFromEnvironment()));
    info.registeredUser = userName();
    info.servicePackMajorVersion.assign(1, '0');  // assign(): GCC 12 warns falsely (restrict) on = "0" at -O3
    info.servicePackMinorVersion.assign(1, '0');
    info.systemDirectory = "/usr/lib";
    info.totalVirtualMemorySize = std::to_string(field("MemTotal") + field("SwapTotal"));
    info.windowsDirectory.assign(1, '/');
    info.totalVisibleMemorySize = std::to_string(field("MemTotal"));
    return info;
}

}  // namespace qv::sys
