#pragma once
// Where the remote-display client's module.ini is. Reading and writing the driver's
// section ("Quorvex": "Log", "Path", ...) goes through qv::ModuleIni; this is only the
// lookup of the file that the installed client reads.
#include <string>

#include "Client/core/ModuleIni.h"

namespace qv {
class Settings;
struct AppState;
}  // namespace qv

namespace qv::hostreg {

// The module.ini of a client folder: <folder>/module.ini when present, else
// <folder>/config/module.ini (the Linux client keeps it there). When neither exists,
// the Linux place when the folder has a "config" sub-folder, else <folder>/module.ini.
// Empty for an empty folder. The name is matched without regard to case.
std::string ModuleIniOf(const std::string& clientFolder);

// The module.ini of the client found at start-up: the folder kept in the program's
// state, else the per-user "CitrixPath"; looked up anew at each use, so that it
// follows the client as start-up finds it.
ModuleIni FoundClientModuleIni(const Settings& settings, const AppState& state);

}  // namespace qv::hostreg
