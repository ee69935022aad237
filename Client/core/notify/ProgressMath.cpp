/*
 * Turns transfer sizes and counts into progress-bar figures, all rounded half to even by
 * RoundHalfEven, so exact halves go to the even integer and anything not finite or outside 32 bits
 * becomes empty.
 */
#include "Client/core/notify/ProgressMath.h"

#include <cmath>
#include <limits>

namespace qv::notify {

std::optional<int32_t> RoundHalfEven(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    double r = std::nearbyint(value);  // the default rounding mode is to nearest, ties to even
    // The range is checked before the cast because converting an out-of-range double to int32_t is
    // undefined behaviour.
    if (r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<int32_t>(r);
}

std::optional<int32_t> ExpectedRounds(int64_t transferSize, int64_t flowBytes) {
    if (flowBytes <= 0) {
        return std::nullopt;
    }
    // Example: 35000 / 10000 - 1 = 2.5, which rounds to 2.
    return RoundHalfEven(static_cast<double>(transferSize) / static_cast<double>(flowBytes) - 1.0);
}

int PercentCompleted(int32_t value, int32_t max) {
    if (max == 0) {
        return 0;
    }
    auto p = RoundHalfEven(static_cast<double>(value) / static_cast<double>(max) * 100.0);
    return p ? *p : 0;
}

std::string SpoolingLabel(int percent) {
    return "Spooling - " + std::to_string(percent) + "% completed";
}

}  // namespace qv::notify
