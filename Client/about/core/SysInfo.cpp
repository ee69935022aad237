/*
 * Finds and starts a system-information tool for the About box. FindSysInfoTool tries two
 * machine-hive values in turn, then a fixed list of desktop programs looked up on PATH, and
 * returns an empty program when none fits. StartSysInfo hands the result to a SysInfoStarter. It
 * shows string 183 as a user message when there is no tool or the start fails. DetachedStarter is
 * the starter that spawns the program detached.
 */
#include "Client/about/core/SysInfo.h"

#include <sys/stat.h>

#include "Client/core/ProgressLog.h"
#include "Client/resources/StringTable.h"
#include "platform/desktop/HandOver.h"
#include "platform/system/Environment.h"
#include "platform/system/Process.h"

namespace qv::about {

namespace {

// This is false for directories and for paths stat cannot reach, so a folder with the tool's name
// does not count.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const std::vector<SysInfoTool>& DesktopSysInfoTools() {
    // The list is built once, on first call. Its order sets the priority, and only the last entry
    // passes an argument.
    static const std::vector<SysInfoTool> tools = {
        {"hardinfo", {}},                             // System Profiler and Benchmark
        {"kinfocenter", {}},                          // KDE Info Center
        {"gnome-control-center", {"info-overview"}},  // GNOME Settings, About
    };
    return tools;
}

SysInfoTool FindSysInfoTool(const Settings& settings) {
    std::string value;
    // A non-empty PATH value wins even when nothing exists there; StartSysInfo then reports the
    // failed start.
    if (settings.ReadRegistryValue(reg::Root::LocalMachine, kMsInfoKey, "PATH", value) && !value.empty()) {
        return {value, {}};
    }
    value.clear();
    if (settings.ReadRegistryValue(reg::Root::LocalMachine, kSharedToolsKey, "MSINFO", value) &&
        !value.empty()) {
        const std::string path = qv::sys::withTrailingSlash(value) + "MSINFO32.EXE";
        if (isFile(path)) {
            return {path, {}};
        }
        // A folder without the tool names none: the desktop's own tool is looked for.
    }
    for (const SysInfoTool& tool : DesktopSysInfoTools()) {
        if (!qv::sys::findProgram(tool.program).empty()) {
            return tool;
        }
    }
    return {};
}

void StartSysInfo(const Settings& settings, UserMessages& messages, SysInfoStarter& starter) {
    const SysInfoTool tool = FindSysInfoTool(settings);
    // Start is only tried for a non-empty program. Both "no tool" and "failed start" end in the
    // same message, and only the latter is traced.
    if (!tool.program.empty() && starter.Start(tool)) {
        Trace("frmAbout.StartSystemInfo -- success");
        return;
    }
    if (!tool.program.empty()) {
        Trace("frmAbout.StartSystemInfo -- cannot start " + tool.program);
    }
    messages.show(qv::res::loadString(183), MessageIcon::None);
}

bool DetachedStarter::Start(const SysInfoTool& tool) {
    return qv::sys::spawnDetached(tool.program, tool.args);
}

}  // namespace qv::about
