#pragma once
// The driver library the remote-display client loads for a channel driver named in
// its module.ini: the driver must be in the "VirtualDriver" list of section
// "ICA 3.0", and "DriverName" of the driver's own section names the file. A
// relative name is found in the client's folder: $ICAROOT when set, else the folder
// of module.ini, or the folder above it when module.ini sits in "config/".
#include <optional>
#include <string>

namespace qv::vchost {

// The library's path, or nullopt with the reason in *why.
std::optional<std::string> DriverFromModuleIni(const std::string& moduleIni, const std::string& driver,
                                               std::string* why);

}  // namespace qv::vchost
