/*
 * Parses setting text as finite decimal numbers and as 32-bit integers, and formats
 * single-precision values as text.
 */
#include "Client/previewer/core/Numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qv::preview {

std::optional<double> ParseNumber(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 64) {
        return std::nullopt;
    }
    // Only plain decimal notation: no hexadecimal, no "inf"/"nan" words.
    for (char c : text) {
        // Rejects "inf", "nan" and "0x1A" before strtod could accept them.
        const bool ok = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
        if (!ok) {
            return std::nullopt;
        }
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(copy.c_str(), &end);
    // strtod must consume the whole text, so "1e" or "1.2.3" fail; overflow such as "1e400" sets
    // ERANGE and fails.
    if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::optional<int32_t> ParseLong(std::string_view text) {
    const auto v = ParseNumber(text);
    if (!v) {
        return std::nullopt;
    }
    const double r = std::nearbyint(*v);  // the default rounding mode: halves to even
    // The range test comes before the cast, which would be undefined for out-of-range values. 2.5
    // gives 2 and 3.5 gives 4.
    if (r < -2147483648.0 || r > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<int32_t>(r);
}

std::string SingleText(float value) {
    char buf[48];
    // Seven significant digits cover a float: 3750 gives "3750" and 1e8 gives "1e+08".
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(value));
    return buf;
}

}  // namespace qv::preview
