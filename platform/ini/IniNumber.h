#pragma once
// Whole numbers read from settings files and other text input, without exceptions:
// a value with more digits than fit saturates instead of failing, so the caller can
// clamp it to the range of the field it fills.
#include <optional>
#include <string_view>

namespace qv::ini {

// A decimal whole number: blanks and tabs around it and one leading "+" or "-" are
// allowed, nothing else. Beyond the range of long long the result is that range's
// end. nullopt when the text is no number.
std::optional<long long> parseWholeNumber(std::string_view text);

// parseWholeNumber clamped to [lo, hi].
std::optional<long long> parseClamped(std::string_view text, long long lo, long long hi);

}  // namespace qv::ini
