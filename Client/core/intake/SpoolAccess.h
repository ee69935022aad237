#pragma once
// Resolution of the spool folder at start-up and the access test with its messages.
#include <string>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"

namespace qv::intake {

inline constexpr const char* kSpoolTestFile = "QuorvexFileTest.txt";
inline constexpr int kMsgCannotAccess = 197;
inline constexpr int kMsgCannotRead = 198;
inline constexpr int kMsgCannotWrite = 199;

// Writes, reads back and deletes "QuorvexFileTest.txt" in the folder. A failing
// step logs "ERROR - " and its message, shows it (res. 197, 199 or 198) and ends
// the test. True when every step succeeded.
bool ValidSpoolPathAccess(const std::string& folder, UserMessages& messages);

// Sets state.gsSpoolPath from Settings "Path" (default: the platform's spool
// folder, which is created when missing) with a trailing "/", logs it and runs the
// access test. The program keeps running whatever the test finds.
void ResolveSpoolPath(const Settings& settings, AppState& state, UserMessages& messages);

}  // namespace qv::intake
