#pragma once
// The driver's debug trace. Lines are formatted into a 512-byte line buffer: at
// most 509 characters of text, longer text is cut.
#include <cstdarg>
#include <cstddef>
#include <string_view>

namespace qv::drv {

class TraceLog {
  public:
    virtual ~TraceLog() = default;
    virtual bool enabled() const = 0;
    // Writes one line (the text without its line end).
    virtual void line(std::string_view text) = 0;
};

inline constexpr size_t kMaxTraceText = 509;

// printf-style line; nothing is formatted while the trace is off.
void tracef(TraceLog& log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A trace that writes nothing (for tools and tests that do not need one).
class NoTrace final : public TraceLog {
  public:
    bool enabled() const override { return false; }
    void line(std::string_view) override {}
};

}  // namespace qv::drv
