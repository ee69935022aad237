/*
 * Resolves the path of the library that a remote-display client would load for a channel driver.
 * It first requires module.ini to be a regular file, then that the driver appears in the comma
 * list under [ICA 3.0] VirtualDriver, and then reads DriverName from the driver's own section. An
 * absolute DriverName is returned unchanged, and a relative one is prefixed with the client
 * folder. Each failed check fills *why and returns nullopt, so why must not be null.
 */
#include "tools/vchost/ModuleIniDriver.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/ini/IniDocument.h"
#include "platform/ini/IniFile.h"
#include "platform/text/AsciiCase.h"

namespace qv::vchost {
namespace {

// Splits the list at commas, trims blanks from each entry and compares it to the driver ignoring
// ASCII case. For example, "vdA, Quorvex ,x" lists "quorvex".
bool listed(const std::string& list, const std::string& driver) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string_view entry = ini::trimBlanks(
            std::string_view(list).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (text::equalsNoCase(entry, driver)) {
            return true;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return false;
}

// A non-empty ICAROOT wins, with a slash appended. Otherwise module.ini's folder is used, one
// level up when that folder is named config in any case. For example, "/opt/c/config/module.ini"
// gives "/opt/c/", "config/module.ini" gives "./" and "module.ini" gives "./".
std::string clientFolder(const std::string& moduleIni) {
    if (const char* root = std::getenv("ICAROOT"); root != nullptr && *root != '\0') {
        return std::string(root) + "/";
    }
    const size_t slash = moduleIni.rfind('/');
    std::string folder = slash == std::string::npos ? std::string("./") : moduleIni.substr(0, slash + 1);
    const size_t parent = folder.size() > 1 ? folder.rfind('/', folder.size() - 2) : std::string::npos;
    const std::string last = parent == std::string::npos ? folder.substr(0, folder.size() - 1)
                                                         : folder.substr(parent + 1, folder.size() - parent - 2);
    if (text::equalsNoCase(last, "config")) {
        folder = parent == std::string::npos ? std::string("./") : folder.substr(0, parent + 1);
    }
    return folder;
}

}  // namespace

std::optional<std::string> DriverFromModuleIni(const std::string& moduleIni, const std::string& driver,
                                               std::string* why) {
    struct stat st {};
    if (::stat(moduleIni.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = moduleIni + " is not a readable file";
        return std::nullopt;
    }
    if (!listed(ini::readString(moduleIni, "ICA 3.0", "VirtualDriver", ""), driver)) {
        *why = moduleIni + " does not list " + driver + " in [ICA 3.0] VirtualDriver";
        return std::nullopt;
    }
    const std::string name = ini::readString(moduleIni, driver, "DriverName", "");
    if (name.empty()) {
        *why = moduleIni + " has no DriverName in [" + driver + "]";
        return std::nullopt;
    }
    // A DriverName starting with '/' is used as it stands.
    return name.front() == '/' ? name : clientFolder(moduleIni) + name;
}

}  // namespace qv::vchost
