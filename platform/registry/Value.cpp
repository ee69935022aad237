// The small parts of the registry contract: values, root names and where the hives live.
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/registry/Registry.h"
#include "platform/registry/TextCodec.h"

namespace qv::reg {

// Stores the text bytes as given and then one NUL, so "ab" becomes {'a','b',0}; asText later stops
// at that NUL.
Value Value::text(std::string name, std::string_view text, uint32_t type) {
    Value v;
    v.name = std::move(name);
    v.type = type;
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    return v;
}

// Packs the number little-endian, lowest byte first: 2048 (0x800) becomes {0x00,0x08,0x00,0x00},
// the layout asDword reads back.
Value Value::dword(std::string name, uint32_t n) {
    Value v;
    v.name = std::move(name);
    v.type = REG_DWORD;
    v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
              static_cast<uint8_t>(n >> 24)};
    return v;
}

// Only the two string types give text; any other type gives an empty string. Reading stops at the
// first NUL, so data {'a',0,'b',0} yields "a".
std::string Value::asText() const {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return {};
    }
    std::string out;
    for (uint8_t b : data) {
        if (b == 0) {
            break;
        }
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// Replaces each %NAME% that names a set environment variable with its value, matching the name
// without regard to case: "%HOME%/x" with HOME=/home/u gives "/home/u/x". Only REG_EXPAND_SZ data
// is expanded; the other string type comes back as asText gives it.
std::string Value::asExpandedText() const {
    const std::string text = asText();
    if (type != REG_EXPAND_SZ) {
        return text;
    }
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        // A lone '%' or an empty pair "%%" is copied as one character and the scan moves on by
        // one, so the second '%' of "%%" may open a name of its own.
        if (end == std::string::npos || end == i + 1) {
            out.push_back(text[i++]);
            continue;
        }
        const std::string variable = text.substr(i + 1, end - i - 1);
        // Windows variable names do not depend on case.
        const char* found = nullptr;
        for (char** env = environ; env != nullptr && *env != nullptr && found == nullptr; ++env) {
            const std::string_view entry(*env);
            const size_t eq = entry.find('=');
            // eq must equal the name's length, so PATH does not match an entry named PATHEXT; the
            // first matching entry in environ wins.
            if (eq == variable.size() && strncasecmp(entry.data(), variable.c_str(), eq) == 0) {
                found = *env + eq + 1;
            }
        }
        if (found != nullptr) {
            out += found;
            i = end + 1;
        } else {
            // An unknown name leaves its opening '%' in the output and resumes at the next
            // character, so its closing '%' is then tried as the start of another name.
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Reads the first four bytes little-endian whatever the type; shorter data gives 0 and bytes past
// the fourth are ignored.
uint32_t Value::asDword() const {
    if (data.size() < 4) {
        return 0;
    }
    return static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

namespace {
std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// HOME wins when set and non-empty, then the password entry of the real user, and '/' when neither
// gives a folder.
std::string homeFolder() {
    std::string home = envOrEmpty("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/";
}
}  // namespace

HiveLocations HiveLocations::fromEnvironment() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
    std::string config = envOrEmpty("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') {
        config = homeFolder() + "/.config";
    }
    // An unset or empty QUORVEX_SYSCONFDIR falls back to /etc/quorvex, which then holds both the
    // machine and the config hive.
    std::string sys = envOrEmpty("QUORVEX_SYSCONFDIR");
    if (sys.empty()) {
        sys = "/etc/quorvex";
    }
    HiveLocations where;
    where.user = config + "/quorvex/user.reg";
    where.machine = sys + "/machine.reg";
    where.config = sys + "/config.reg";
    return where;
}

// Accepts each root's long or short name in any case, so "hkcu" gives CurrentUser; names outside
// the four, such as HKEY_USERS, give nullopt.
std::optional<Root> parseRootName(std::string_view name) {
    struct Entry {
        std::string_view longName, shortName;
        Root root;
    };
    static constexpr Entry kRoots[] = {
        {"HKEY_CURRENT_USER", "HKCU", Root::CurrentUser},
        {"HKEY_LOCAL_MACHINE", "HKLM", Root::LocalMachine},
        {"HKEY_CURRENT_CONFIG", "HKCC", Root::CurrentConfig},
        {"HKEY_CLASSES_ROOT", "HKCR", Root::ClassesRoot},
    };
    for (const auto& e : kRoots) {
        if (sameName(name, e.longName) || sameName(name, e.shortName)) {
            return e.root;
        }
    }
    return std::nullopt;
}

const char* rootName(Root root) {
    switch (root) {
        case Root::CurrentUser:
            return "HKEY_CURRENT_USER";
        case Root::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case Root::CurrentConfig:
            return "HKEY_CURRENT_CONFIG";
        case Root::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
    }
    // Reached only for a Root value outside the four enumerators, which is then named as the
    // current-user root.
    return "HKEY_CURRENT_USER";
}

}  // namespace qv::reg
