/*
 * Reads the two bandwidth spinners' bounds and start values from the user's settings key and
 * interprets what is typed into them. ReadSpinRange starts from the built-in range and takes a
 * stored bound only when it is a number inside the driver limits, then drops both bounds if they
 * cross. ReadSpinValue checks the stored value against the range it is given, so it needs
 * ReadSpinRange's result first. Each value not used adds one line to the optional why text.
 * RangeText fills in a range label, and ReadSpinText turns a spinner's text into a value and an
 * in-range flag.
 */
#include "Client/options/core/SpinRange.h"

#include <algorithm>

#include "Client/core/Settings.h"
#include "Client/resources/StringTable.h"

namespace qv::options {

// The driver announces both values in 16-bit fields; a packet must carry the
// 6-byte record header and at least one byte of data.
const SpinnerSpec kLatencySpinner{"Frequency", "FrequencyMin", "FrequencyMax", {0, 1000}, 0, {0, 65535},
                                  false,       220,            221};
// Unlike latency, where 0 lies inside the range, a typed "0" here takes the lower bound, since
// zero is below the driver limit for a packet.
const SpinnerSpec kPacketSizeSpinner{"MaxPacketSize", "PacketSizeMin", "PacketSizeMax", {600, 1400}, 1400,
                                     {7, 65535},      true,            223,             224};

namespace {

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // pattern is not replaced again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// present tells a missing value, which callers pass over silently, from a stored value that is no
// number, which they report.
std::optional<uint64_t> storedNumber(const Settings& settings, const char* name, bool& present) {
    std::string text;
    present = settings.ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, name, text);
    if (!present) {
        return std::nullopt;
    }
    return parseStoredNumber(text);
}

// Lines are joined with a newline between them; a null why means nothing is reported.
void note(std::string* why, const std::string& line) {
    if (why) {
        if (!why->empty()) {
            *why += '\n';
        }
        *why += line;
    }
}

}  // namespace

std::optional<uint64_t> parseStoredNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    // More than ten digits is refused before the loop, so v can never overflow; "-5" and "1e3"
    // fail at their first character that is not a digit.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

SpinRange ReadSpinRange(const Settings& settings, const SpinnerSpec& spec, std::string* why) {
    SpinRange range = spec.builtIn;
    // A bound is checked against the driver limits, not the built-in range: "PacketSizeMin" 800
    // lies within 7..65535 and is used, while "0" lies below 7, so 600 stays.
    auto bound = [&](const char* name, uint32_t& into) {
        bool present = false;
        auto v = storedNumber(settings, name, present);
        if (!present) {
            return;
        }
        if (!v || !spec.driverLimits.contains(*v)) {
            note(why, std::string(name) + " is not a usable bound; the built-in bound is used");
            return;
        }
        into = static_cast<uint32_t>(*v);
    };
    bound(spec.minName, range.lower);
    bound(spec.maxName, range.upper);
    // Each bound can be valid alone yet cross the other: min 1300 with max 700 returns the whole
    // built-in range 600..1400.
    if (range.lower > range.upper) {
        note(why, std::string(spec.minName) + " is above " + spec.maxName + "; the built-in range is used");
        range = spec.builtIn;
    }
    return range;
}

uint32_t ReadSpinValue(const Settings& settings, const SpinnerSpec& spec, const SpinRange& range,
                       std::string* why) {
    bool present = false;
    auto v = storedNumber(settings, spec.valueName, present);
    // v is empty both when the value is absent and when it is no number.
    if (v && range.contains(*v)) {
        return static_cast<uint32_t>(*v);
    }
    // An absent value gets no note; only a stored but unusable one does.
    if (present) {
        note(why, std::string(spec.valueName) + " is not a number inside its range; " +
                      std::to_string(std::clamp(spec.initial, range.lower, range.upper)) + " is shown");
    }
    // The initial value is brought inside the range: packet size 1400 with bounds 800..1200 gives
    // 1200.
    return std::clamp(spec.initial, range.lower, range.upper);
}

// %a takes the lower bound and %b the upper.
std::string RangeText(int rangeId, const SpinRange& range, int language) {
    std::string text = res::loadString(rangeId, language);
    text = replaceAll(text, "%a", std::to_string(range.lower));
    return replaceAll(text, "%b", std::to_string(range.upper));
}

std::string KeepDigits(std::string_view typed) {
    std::string digits;
    for (char c : typed) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits;
}

SpinEntry ReadSpinText(std::string_view text, const SpinRange& range, bool zeroTakesLower) {
    // Keeping at most eight digits lets the value fit before the range check: "999999999" becomes
    // 99999999, reported as outside the range.
    std::string digits = KeepDigits(text).substr(0, 8);
    if (digits.empty()) {
        return {range.lower, true};
    }
    uint64_t v = 0;
    for (char c : digits) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // "000" also reaches this point as 0, so it takes the lower bound too when zeroTakesLower is
    // set.
    if (v == 0 && zeroTakesLower) {
        return {range.lower, true};
    }
    return {v, range.contains(v)};
}

}  // namespace qv::options
