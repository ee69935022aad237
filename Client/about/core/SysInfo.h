#pragma once
// The system-information tool started from the About box (StartSysInfo): the
// tool the machine hive names, else a system-information program of the desktop
// found on PATH, else the user is told it is unavailable (message 183).
#include <string>
#include <vector>

#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"

namespace qv::about {

inline constexpr const char* kMsInfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
inline constexpr const char* kSharedToolsKey = "SOFTWARE\\Microsoft\\Shared Tools Location";

struct SysInfoTool {
    std::string program;  // a path, or a bare name looked up in PATH
    std::vector<std::string> args;
};

// The system-information programs of Linux desktops looked for on PATH, in order.
const std::vector<SysInfoTool>& DesktopSysInfoTools();

// The tool to start (an empty program when there is none):
// 1. HKLM kMsInfoKey "PATH" (taken as it is, no existence check);
// 2. HKLM kSharedToolsKey "MSINFO" + "/MSINFO32.EXE", when that file exists (a folder
//    without it names no tool);
// 3. the first of DesktopSysInfoTools() found on PATH.
SysInfoTool FindSysInfoTool(const Settings& settings);

class SysInfoStarter {
  public:
    virtual ~SysInfoStarter() = default;
    // Starts the program detached; false when it could not be started.
    virtual bool Start(const SysInfoTool& tool) = 0;
};

// Starts the tool; shows message 183 when there is none or it cannot be started.
void StartSysInfo(const Settings& settings, UserMessages& messages, SysInfoStarter& starter);

// Starts programs with qv::sys::spawnDetached.
class DetachedStarter final : public SysInfoStarter {
  public:
    bool Start(const SysInfoTool& tool) override;
};

}  // namespace qv::about
