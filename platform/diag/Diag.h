#pragma once
// Diagnostics of the platform layers: a malformed hive line, an INI line that is
// skipped, a refused name. Each program routes them where it keeps its own trace
// (the client to its progress log, the driver to its debug log); the default sink
// writes to standard error.
#include <functional>
#include <string_view>

namespace qv::diag {

using Sink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty function restores the default (standard error).
void setSink(Sink sink);

// Writes one diagnostic line through the current sink.
void report(std::string_view line);

}  // namespace qv::diag
