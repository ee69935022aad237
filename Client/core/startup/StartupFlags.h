#pragma once
// The flags read once at start-up, in their order: MultiPrint, View, EmailOpt,
// ShowProgBar, SetProp, then RDPPath (default the program's folder, trailing "/").
#include <string>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"

namespace qv::startup {

struct StartupFlags {
    bool emailOpt = true;   // Settings "EmailOpt"
    bool setProp = false;   // Settings "SetProp"
    std::string gsRDPPath;  // Settings "RDPPath" with a trailing "/"
};

// Reads the flags into the process state and returns the ones it does not hold.
StartupFlags ReadStartupFlags(const Settings& settings, AppState& state, const std::string& programFolder);

// The folder of the running program with a trailing "/" (from /proc/self/exe).
std::string ProgramFolder();

}  // namespace qv::startup
