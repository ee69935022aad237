#pragma once
// A module.ini as the Linux client installs it (config/module.ini, LF line ends).
namespace qv::test {

inline constexpr const char* kLinuxModuleIni =
    "[ICA 3.0]\n"
    "VirtualDriver = Thinwire3.0, ClientDrive\n"
    "\n"
    "[VirtualDriver]\n"
    "Thinwire3.0 = On\n"
    "ClientDrive = On\n"
    "\n"
    "[ClientDrive]\n"
    "DriverName = VDCDM.DLL\n";

}  // namespace qv::test
