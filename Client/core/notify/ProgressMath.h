#pragma once
// The arithmetic of the spool progress window.
#include <cstdint>
#include <optional>
#include <string>

namespace qv::notify {

inline constexpr int32_t kInitialRounds = 19;
inline constexpr int64_t kProgressMinimumSize = 2048;

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Empty when the value is not finite or does not fit 32 bits.
std::optional<int32_t> RoundHalfEven(double value);

// Expected number of flow messages: size / flow - 1, rounded half to even. Empty
// when it cannot be computed (no flow bytes, or a result beyond 32 bits).
std::optional<int32_t> ExpectedRounds(int64_t transferSize, int64_t flowBytes);

// The percentage shown for value v of max: v / max * 100, rounded half to even.
int PercentCompleted(int32_t value, int32_t max);

// "Spooling - N% completed".
std::string SpoolingLabel(int percent);

}  // namespace qv::notify
