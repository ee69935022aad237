#pragma once
// GetSpoolFileName and GetSessionId: where a file from the server is written.
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/spool/DriverSettings.h"

namespace qv::drv {

struct Identity {
    std::string userName;
    std::string home;
    uint32_t sessionId = 0;
};

// 0 unless the login session is a remote one; then its number (0 when it has none).
uint32_t getSessionId();

// The user name, home folder and session of this process.
Identity currentIdentity();

// The full path for a file name: the passthrough folders or the spool folder, a
// leading "~" expanded, the name appended.
std::string getSpoolFileName(const DriverSettings& settings, std::string_view name, const Identity& who);

}  // namespace qv::drv
