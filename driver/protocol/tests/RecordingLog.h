#pragma once
// A driver trace log that keeps its lines, for the tests of the protocol and the spool writer.
#include <string>
#include <string_view>
#include <vector>

#include "driver/protocol/TraceLog.h"

class RecordingLog final : public qv::drv::TraceLog {
  public:
    bool enabled() const override { return true; }
    void line(std::string_view text) override { lines.emplace_back(text); }
    bool has(std::string_view text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};
