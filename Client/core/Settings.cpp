/*
 * Maps the application-settings calls and the raw registry reads and writes onto reg::Registry,
 * converting between stored data and text. GetSetting, SaveSetting and GetFlag build their key
 * path from app and section under the per-user settings root, while ReadRegistryValue and
 * WriteRegistryValue take root and subkey as given. Reads go through registryDataText, so any
 * stored type comes back as text. Flag reads and DWORD writes share one parser that accepts a
 * finite decimal filling the whole trimmed text.
 */
#include "Client/core/Settings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "Client/core/RegistryValue.h"
#include "platform/diag/Diag.h"
#include "platform/text/AsciiCase.h"

namespace qv {
namespace {

std::string_view trimmed(std::string_view s) {
    // The cast to unsigned char keeps std::isspace defined for bytes above 127.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

using text::equalsNoCase;

// A decimal number as the settings store writes it ("1", "-1", "2.5", " 0 ").
std::optional<double> parseNumber(std::string_view s) {
    s = trimmed(s);
    // std::from_chars does not accept a leading '+', so it is stripped here; "+5" parses as 5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Trailing text such as "1x" fails the end check, and "inf" or "nan" fail the finiteness
    // check.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::string sectionPath(std::string_view app, std::string_view section) {
    // For example, app "QVD" and section "Viewer" give the settings root followed by
    // "\QVD\Viewer".
    std::string path = kVbSettingsRoot;
    path += '\\';
    path += app;
    path += '\\';
    path += section;
    return path;
}

}  // namespace

bool flagIsOn(std::string_view text) {
    std::string_view t = trimmed(text);
    // "TRUE" is on in any case, while "false" is not a number and so counts as off; "-1" and "2.5"
    // are on, and "0" and "0.0" are off.
    if (equalsNoCase(t, "true")) {
        return true;
    }
    auto n = parseNumber(t);
    return n && *n != 0.0;
}

std::string Settings::GetSetting(std::string_view app, std::string_view section, std::string_view name,
                                 std::string_view defaultValue) const {
    // An empty app or section returns the default without reading the registry.
    if (app.empty() || section.empty()) {
        return std::string(defaultValue);
    }
    auto v = registry_.queryValue(reg::Root::CurrentUser, sectionPath(app, section), name);
    if (!v) {
        return std::string(defaultValue);
    }
    return registryDataText(*v);
}

long Settings::SaveSetting(std::string_view app, std::string_view section, std::string_view name,
                           std::string_view value) {
    // An empty app or section is reported and nothing is written.
    if (app.empty() || section.empty()) {
        diag::report("SaveSetting: an application and a section are needed to store \"" + std::string(name) +
                     "\"");
        return reg::kInvalidData;
    }
    long status = registry_.setValue(reg::Root::CurrentUser, sectionPath(app, section),
                                     reg::Value::text(std::string(name), value), true);
    if (status != reg::kSuccess) {
        diag::report("SaveSetting: cannot store " + std::string(section) + "\\" + std::string(name) +
                     " (status " + std::to_string(status) + ")");
    }
    return status;
}

bool Settings::GetFlag(std::string_view section, std::string_view name, bool defaultOn) const {
    // The application name is always kApp here; only the section varies.
    auto v = registry_.queryValue(reg::Root::CurrentUser, sectionPath(kApp, section), name);
    if (!v) {
        return defaultOn;
    }
    return flagIsOn(registryDataText(*v));
}

bool Settings::ReadRegistryValue(reg::Root root, std::string_view subKey, std::string_view name,
                                 std::string& value) const {
    // Cleared first, so a failed read leaves an empty string; RestoreDefaults relies on this for
    // its install-path check.
    value.clear();
    auto v = registry_.queryValue(root, subKey, name);
    if (!v) {
        return false;
    }
    value = registryDataText(*v);
    return true;
}

long Settings::WriteRegistryValue(reg::Root root, std::string_view subKey, std::string_view name,
                                  std::string_view value, uint32_t type) {
    reg::Value v;
    if (type == reg::REG_SZ || type == reg::REG_EXPAND_SZ) {
        v = reg::Value::text(std::string(name), value, type);
    } else if (type == reg::REG_DWORD) {
        // A 32-bit number; negative numbers are stored as their two's complement.
        auto n = parseNumber(value);
        // Only whole numbers from -2147483648 to 4294967295 pass: "2.5" and "4294967296" are
        // rejected.
        if (!n || *n != static_cast<double>(static_cast<int64_t>(*n)) || *n < -2147483648.0 ||
            *n > 4294967295.0) {
            return reg::kInvalidData;
        }
        // The low 32 bits are kept, so "-1" is stored as 4294967295 and "4294967295" stays the
        // same.
        v = reg::Value::dword(std::string(name),
                              static_cast<uint32_t>(static_cast<int64_t>(*n) & 0xFFFFFFFF));
    } else {
        // Types other than text and DWORD are rejected without touching the registry.
        return reg::kInvalidData;
    }
    return registry_.setValue(root, subKey, v, false);
}

}  // namespace qv
