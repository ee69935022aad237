#pragma once
// Reading the numbers the previewer keeps as text in the settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::preview {

// A decimal number with optional sign, fraction and exponent, surrounded by optional
// blanks ("  12", "-3.5", "1e3"); nullopt for anything else, infinities and NaN.
std::optional<double> ParseNumber(std::string_view text);

// ParseNumber rounded to a 32-bit integer (halves to even); nullopt when it is not a
// number or does not fit in 32 bits.
std::optional<int32_t> ParseLong(std::string_view text);

// A single-precision value as decimal text with up to 7 significant digits ("3750", "3742.5").
std::string SingleText(float value);

}  // namespace qv::preview
