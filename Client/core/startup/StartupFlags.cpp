/*
 * Reads the start-up flags from the settings in a fixed order. Flags that the process keeps
 * globally go into AppState. EmailOpt goes both there and into the returned StartupFlags. The rest
 * are only returned. ProgramFolder gives the default for RDPPath.
 */
#include "Client/core/startup/StartupFlags.h"

#include <unistd.h>

#include "platform/system/Environment.h"

namespace qv::startup {

StartupFlags ReadStartupFlags(const Settings& settings, AppState& state, const std::string& programFolder) {
    StartupFlags flags;
    state.gbMultiPrint = settings.GetFlag(kSectionViewer, "MultiPrint", true);
    state.gbView = settings.GetFlag(kSectionViewer, "View", true);
    flags.emailOpt = settings.GetFlag(kSectionSettings, "EmailOpt", true);
    state.gbEmailOpt = flags.emailOpt;
    state.gbShowProgressBar = settings.GetFlag(kSectionSettings, "ShowProgBar", true);
    flags.setProp = settings.GetFlag(kSectionSettings, "SetProp", false);
    // The trailing "/" is added whether the value is stored or is the default, so "/srv/rdp"
    // becomes "/srv/rdp/".
    flags.gsRDPPath =
        qv::sys::withTrailingSlash(settings.GetSetting(kApp, kSectionSettings, "RDPPath", programFolder));
    return flags;
}

std::string ProgramFolder() {
    char buf[4096];
    // readlink does not add a terminator. The size minus one and the returned length n are used
    // instead of a C string.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        // When the link cannot be read, the current folder stands in.
        return "./";
    }
    std::string exe(buf, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    // The slash is kept, so "/opt/x/bin/app" gives "/opt/x/bin/".
    return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

}  // namespace qv::startup
