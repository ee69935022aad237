#pragma once
// The operating-system block of the progress log header.
#include <optional>
#include <string>

#include "platform/system/OsInfo.h"

namespace qv {

// One line per fact, each a fixed 30-character label (29 for the first), the value
// and CR LF; the PATH entries are broken after each ":" onto lines indented 30 spaces.
std::string FormatSystemInformation(const sys::OsInformation& info, const std::string& temp,
                                    const std::string& path);

// The block for this machine (TEMP and PATH from the environment); false when the
// facts cannot be read.
bool GetSystemInformation(std::string& out);

}  // namespace qv
