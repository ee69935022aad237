#include "driver/spool/DriverSettings.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <optional>

#include "platform/system/Environment.h"

namespace qv::drv {

using qv::reg::Root;

namespace {

// A whole decimal number in 0..4294967295, blanks around it allowed.
std::optional<uint32_t> decimalText(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos)
        return std::nullopt;
    uint64_t n = 0;
    for (size_t i = b; i <= e; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(text[i] - '0');
        if (n > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(n);
}

}  // namespace

DriverSettings::DriverSettings(const qv::reg::Registry& registry, TraceLog& log)
    : registry_(registry), log_(log) {}

bool DriverSettings::keyOpens(Root root, const char* key) const {
    if (registry_.keyExists(root, key))
        return true;
    if (root == Root::CurrentUser)
        tracef(log_, "GetQuorvexRegistryKey - RegOpenKeyEx()");
    else if (root == Root::LocalMachine)
        tracef(log_, "GetQuorvexClientRegistryKey - RegOpenKeyEx()");
    else
        tracef(log_, "GetPrinterRegistryKey - RegOpenKeyEx()");
    return false;
}

uint32_t DriverSettings::readDword(Root root, const char* key, std::string_view value, uint32_t def) const {
    if (!keyOpens(root, key))
        return def;
    auto v = registry_.queryValue(root, key, value);
    if (!v || v->data.empty())
        return def;
    if (v->type == reg::REG_SZ || v->type == reg::REG_EXPAND_SZ) {
        // A number some other tool stored as text ("MaxPacketSize"="1200"): its raw bytes
        // would read as a meaningless large number, so the text is read as decimal.
        if (auto n = decimalText(v->asText()))
            return *n;
        tracef(log_, "the value %.*s is not a number; %u is used", static_cast<int>(value.size()), value.data(),
               def);
        return def;
    }
    // Up to four raw bytes, little-endian, whatever the stored type.
    uint32_t n = 0;
    for (size_t i = 0; i < v->data.size() && i < 4; ++i)
        n |= static_cast<uint32_t>(v->data[i]) << (8 * i);
    return n;
}

std::string DriverSettings::readString(Root root, const char* key, std::string_view value,
                                       const std::string& def) const {
    if (!keyOpens(root, key))
        return def;
    auto v = registry_.queryValue(root, key, value);
    if (!v)
        return def;
    // The stored bytes up to the first NUL, within a 260-byte buffer (NUL included);
    // an expandable string with its environment references expanded.
    std::string text;
    if (v->type == reg::REG_EXPAND_SZ) {
        text = v->asExpandedText();
    } else {
        for (uint8_t b : v->data) {
            if (b == 0)
                break;
            text += static_cast<char>(b);
        }
    }
    if (text.size() + 1 > 260)
        return def;
    return text;
}

std::string loadedFromFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&loadedFromFolder), &info) == 0 || !info.dli_fname ||
        !*info.dli_fname)
        return ".";
    char resolved[PATH_MAX];
    std::string file = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string DriverSettings::installPath() const {
    // Never the host's working folder: a program planted there would be run as ours.
    return readString(Root::LocalMachine, kClientKey, "InstallPath", loadedFromFolder());
}

bool DriverSettings::updatesAllowed() const {
    return readDword(Root::LocalMachine, kClientKey, "AllowUpdates", 0) != 0;
}

std::string DriverSettings::updateKeyFile() const {
    return readString(Root::LocalMachine, kClientKey, "UpdateKey", std::string());
}

bool DriverSettings::passthrough() const {
    uint32_t machine = readDword(Root::LocalMachine, kClientKey, "Passthrough", 0);
    return readDword(Root::CurrentUser, kUserKey, "Passthrough", machine) != 0;
}

std::string DriverSettings::spoolPath() const {
    // A default that no stored text can equal (stored text ends at its first NUL).
    const std::string unset(1, '\0');
    std::string path = readString(Root::CurrentUser, kUserKey, "Path", unset);
    if (path != unset && qv::sys::isUsableSpoolSetting(path))
        return path;
    if (path != unset)
        tracef(log_, "the spool Path \"%s\" names no folder; the default spool folder is used", path.c_str());
    std::string folder = qv::sys::defaultSpoolFolder();
    if (!qv::sys::makeFolders(folder))
        tracef(log_, "cannot create the spool folder %s", folder.c_str());
    return folder;
}

uint32_t DriverSettings::options() const {
    return readDword(Root::CurrentConfig, kPrinterKey, "Options", 1);
}

std::string DriverSettings::fileLocation() const {
    std::string location = readString(Root::CurrentConfig, kPrinterKey, "FileLocation", std::string());
    if (location.empty())
        location = readString(Root::CurrentConfig, kPrinterKey, "File Location", std::string());
    if (!location.empty())
        return location;
    // No location at all: the user's own spool folder stands in for the drive root.
    std::string folder = qv::sys::defaultSpoolFolder();
    if (!qv::sys::makeFolders(folder))
        tracef(log_, "cannot create the spool folder %s", folder.c_str());
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

uint32_t DriverSettings::maxPacketSize() const {
    return readDword(Root::CurrentUser, kUserKey, "MaxPacketSize", 1400);
}

uint32_t DriverSettings::frequency() const {
    return readDword(Root::CurrentUser, kUserKey, "Frequency", 0);
}

}  // namespace qv::drv
