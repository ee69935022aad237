/*
 * Builds the operating-system text block from queried OS facts plus the TEMP and PATH environment
 * values, one labelled line per fact in a fixed order.
 */
#include "Client/core/SystemInformation.h"

#include "platform/system/Environment.h"

namespace qv {

std::string FormatSystemInformation(const sys::OsInformation& info, const std::string& temp,
                                    const std::string& path) {
    std::string pathLines;
    for (char c : path) {
        pathLines += c;
        // Each ':' ends a line, so "/usr/bin:/bin" becomes "/usr/bin:", CR LF, 30 spaces, then
        // "/bin".
        if (c == ':') {
            pathLines += "\r\n" + std::string(30, ' ');
        }
    }
    // The pointers refer to info, temp and pathLines, so the table is valid only within this call.
    const std::pair<const char*, const std::string*> lines[] = {
        {"OS                         = ", &info.caption},
        {" Country Code               = ", &info.countryCode},
        {" CSD Version                = ", &info.csdVersion},
        {" CS Name                    = ", &info.csName},
        {" Free Physical Memory       = ", &info.freePhysicalMemory},
        {" Free Virtual Memory        = ", &info.freeVirtualMemory},
        {" Last BootUp Time           = ", &info.lastBootUpTime},
        {" Organization               = ", &info.organization},
        {" OS Language                = ", &info.osLanguage},
        {" Registered User            = ", &info.registeredUser},
        {" Service Pack Major Version = ", &info.servicePackMajorVersion},
        {" Service Pack Minor Version = ", &info.servicePackMinorVersion},
        {" System Directory           = ", &info.systemDirectory},
        {" Total Virtual Memory Size  = ", &info.totalVirtualMemorySize},
        {" Windows Directory          = ", &info.windowsDirectory},
        {" Total Visible Memory Size  = ", &info.totalVisibleMemorySize},
        {" TEMP folder                = ", &temp},
        {" PATH Variable              = ", &pathLines},
    };
    std::string out;
    for (const auto& [label, value] : lines) {
        out += label;
        out += *value;
        out += "\r\n";
    }
    return out;
}

bool GetSystemInformation(std::string& out) {
    auto info = sys::queryOsInformation();
    // When the facts cannot be queried, out is left untouched.
    if (!info) {
        return false;
    }
    // A missing TEMP or PATH gives an empty value rather than a failure.
    out = FormatSystemInformation(*info, sys::getEnv("TEMP").value_or(""), sys::getEnv("PATH").value_or(""));
    return true;
}

}  // namespace qv
