/*
 * Formats a printf-style trace line into a stack buffer, cuts it to 509 characters and passes it
 * to the log, but only while the trace is enabled.
 */
#include "driver/protocol/TraceLog.h"

#include <cstdio>

namespace qv::drv {

void tracef(TraceLog& log, const char* format, ...) {
    if (!log.enabled())
        return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, kMaxTraceText + 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) > kMaxTraceText ? kMaxTraceText : static_cast<size_t>(n);
    log.line(std::string_view(buffer, len));
}

}  // namespace qv::drv
