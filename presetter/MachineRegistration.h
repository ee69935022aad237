#pragma once
// The machine's registration, run as root by the package: the driver is registered
// with every remote-display client found (the registry places, $ICAROOT and the
// system-wide client), each module.ini changed is noted in a state file, and the
// removal takes the registration out of every one of them again.
#include <functional>
#include <string>
#include <string_view>

namespace qv {
class Settings;
}

namespace qv::presetter {

inline constexpr const char* kDefaultStateFile = "/var/lib/quorvex/registered-module-ini";

struct MachineOptions {
    Settings* settings = nullptr;  // the machine places are read through it
    std::string programFolder;     // with "/": the driver library to copy beside each client
    std::string stateFile = kDefaultStateFile;
    std::string systemClient = "/opt/Citrix/ICAClient";
    std::function<void(std::string_view line)> out;  // one line per step
};

// "/REGISTER": returns 0 (no client found is not a failure), 1 when the state file
// cannot be written.
int RegisterMachine(const MachineOptions& options);

// "/UNREGISTER": every module.ini of the state file and of the clients found; the
// state file goes. Returns 0, or 1 when a file could not be changed.
int UnregisterMachine(const MachineOptions& options);

}  // namespace qv::presetter
