#pragma once
// The registry values the driver reads. Every read opens the key, reads the value
// and closes the key again; a missing key is logged and every value from it takes
// its default.
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/protocol/TraceLog.h"
#include "platform/registry/Registry.h"

namespace qv::drv {

inline constexpr const char* kUserKey = "Software\\VB and VBA Program Settings\\QVD\\Settings";
inline constexpr const char* kClientKey = "SOFTWARE\\Quorvex\\Client";
inline constexpr const char* kPrinterKey = "Software\\Quorvex";

inline constexpr const char* kClientProgram = "Quorvex.EXE";
inline constexpr const char* kUpdaterProgram = "Patchling.EXE";

// The folder of the file this code was loaded from (the driver library in a host,
// the program itself in a test); "." when it cannot be told.
std::string loadedFromFolder();

class DriverSettings {
  public:
    DriverSettings(const qv::reg::Registry& registry, TraceLog& log);

    // ReadRegistryDword: four raw bytes, whatever the stored type.
    uint32_t readDword(qv::reg::Root root, const char* key, std::string_view value, uint32_t def) const;
    // ReadRegistryString: at most 260 bytes; a missing or longer value takes the default.
    std::string readString(qv::reg::Root root, const char* key, std::string_view value,
                           const std::string& def) const;

    std::string installPath() const;   // "InstallPath", default the folder this library was loaded from
    bool updatesAllowed() const;       // machine-wide "AllowUpdates" (default 0: updates are refused)
    std::string updateKeyFile() const; // machine-wide "UpdateKey": the PEM public key updates are signed with
    bool passthrough() const;          // per-user "Passthrough", default the machine-wide value
    std::string spoolPath() const;     // "Path", default the platform's spool folder (created 0700)
    uint32_t options() const;          // "Options", default 1
    std::string fileLocation() const;  // "FileLocation", else "File Location", else the spool folder
    uint32_t maxPacketSize() const;    // default 1400
    uint32_t frequency() const;        // default 0

  private:
    bool keyOpens(qv::reg::Root root, const char* key) const;
    const qv::reg::Registry& registry_;
    TraceLog& log_;
};

}  // namespace qv::drv
