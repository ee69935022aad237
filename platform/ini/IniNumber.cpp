/*
 * Parses a decimal whole number by trimming blanks and at most one sign, reading the digits with
 * from_chars into an unsigned magnitude, then mapping that magnitude into long long and saturating
 * at either end; parseClamped only narrows that result to the caller's range.
 */
#include "platform/ini/IniNumber.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace qv::ini {

std::optional<long long> parseWholeNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes no sign of its own here, so "+-1" and "--1" stay refused.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (end != text.data() + text.size())
        return std::nullopt;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    // On overflow, from_chars still moves end past every digit, so the end check above has already
    // refused trailing text and only an overlong run of digits saturates here.
    if (ec == std::errc::result_out_of_range)
        return negative ? kMin : kMax;
    if (ec != std::errc())
        return std::nullopt;
    // The magnitude of kMin is one above kMax, so "-9223372036854775808" gives magnitude
    // 9223372036854775808, which is greater than kMax and returns kMin without negating it.
    if (negative)
        return magnitude > static_cast<unsigned long long>(kMax) ? kMin : -static_cast<long long>(magnitude);
    return magnitude > static_cast<unsigned long long>(kMax) ? kMax : static_cast<long long>(magnitude);
}

std::optional<long long> parseClamped(std::string_view text, long long lo, long long hi) {
    auto n = parseWholeNumber(text);
    if (!n)
        return std::nullopt;
    return std::clamp(*n, lo, hi);
}

}  // namespace qv::ini
