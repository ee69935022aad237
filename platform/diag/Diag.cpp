/*
 * Holds one process-wide sink behind a mutex and sends each line through it, or to standard error
 * with a "quorvex: " prefix when the sink is empty.
 */
#include "platform/diag/Diag.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace qv::diag {
namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
Sink& currentSink() {
    static Sink s;
    return s;
}
}  // namespace

void setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

// The sink is copied under the lock and called outside it, so a sink may itself call setSink or
// report.
void report(std::string_view line) {
    Sink copy;
    {
        std::lock_guard lock(sinkMutex());
        copy = currentSink();
    }
    if (copy) {
        copy(line);
        return;
    }
    std::string text(line);
    std::fprintf(stderr, "quorvex: %s\n", text.c_str());
}

}  // namespace qv::diag
