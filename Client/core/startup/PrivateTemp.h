#pragma once
// The temporary folder and the private folder "058111" into which jobs are moved.
#include <string>

namespace qv::startup {

inline constexpr const char* kPrivateFolderName = "058111";

// The temporary folder with a trailing "/" (the variable "temp" in any case, then
// TMPDIR, then the runtime folder); logs "GetTemp(): " and the value.
std::string GetTemp();

// The private folder without creating it, without a trailing "/".
std::string PrivateTempFolder();

// True when the private folder exists (it is created when missing) and is safe to
// move jobs into; otherwise false and the reason. Writes no log line.
bool PrivateTempReady(std::string* error = nullptr);

// The private folder with a trailing "/", created mode 0700 when missing. Returns
// empty text when it cannot be made or is not safe (another owner, other
// permissions, a symbolic link); the reason is logged.
std::string CreatPrivateTemp();

}  // namespace qv::startup
