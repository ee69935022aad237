#pragma once
// The two spinners of the bandwidth tab: their bounds (built in, or set by an
// administrator through "FrequencyMin"/"FrequencyMax"/"PacketSizeMin"/
// "PacketSizeMax"), the range labels, and what a typed text means.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {
class Settings;
}

namespace qv::options {

struct SpinRange {
    uint32_t lower = 0;
    uint32_t upper = 0;
    bool contains(uint64_t v) const { return v >= lower && v <= upper; }
    bool operator==(const SpinRange&) const = default;
};

// One spinner: its built-in bounds and value, the limits of what the driver can
// announce (a 16-bit field), and the names of its stored values.
struct SpinnerSpec {
    const char* valueName;  // "Frequency" / "MaxPacketSize"
    const char* minName;    // "FrequencyMin" / "PacketSizeMin"
    const char* maxName;    // "FrequencyMax" / "PacketSizeMax"
    SpinRange builtIn;
    uint32_t initial;
    SpinRange driverLimits;
    bool zeroTakesLower;  // a text of "0" takes the lower bound
    int labelId;          // caption of the spinner
    int rangeId;          // "(Valid range is %a to %b)"
};

// Packet latency: 0 to 1000 ms, initially 0.
extern const SpinnerSpec kLatencySpinner;
// Packet size: 600 to 1400 bytes, initially 1400.
extern const SpinnerSpec kPacketSizeSpinner;

// A stored number as the dialog reads it (text or REG_DWORD through the raw
// accessor): decimal digits with optional blanks around; anything else is no number.
std::optional<uint64_t> parseStoredNumber(std::string_view text);

// The bounds in force. A stored bound that is no number or lies outside what the
// driver can announce is not used (the built-in bound stays); bounds that cross
// each other are both dropped. why (may be null) receives a line for each value
// not used.
SpinRange ReadSpinRange(const Settings& settings, const SpinnerSpec& spec, std::string* why = nullptr);

// The value the spinner shows at open: the stored value when it is a number inside
// the bounds, otherwise the built-in initial value brought inside the bounds.
uint32_t ReadSpinValue(const Settings& settings, const SpinnerSpec& spec, const SpinRange& range,
                       std::string* why = nullptr);

// "(Valid range is %a to %b)" with the bounds filled in, in the language given.
std::string RangeText(int rangeId, const SpinRange& range, int language);

// What the spinner's text stands for. Only the digits 0 to 9 are kept; an empty
// text (and "0" where zero takes the lower bound) is the lower bound. A value
// outside the bounds is reported as such (its digits cut to eight).
struct SpinEntry {
    uint64_t value = 0;
    bool inRange = false;
};
std::string KeepDigits(std::string_view typed);
SpinEntry ReadSpinText(std::string_view text, const SpinRange& range, bool zeroTakesLower);

}  // namespace qv::options
