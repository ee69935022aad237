/*
 * Finds the module.ini that a client folder uses: first beside the folder, then in its config
 * sub-folder, matched without regard to case. FoundClientModuleIni wraps that lookup in a
 * ModuleIni whose folder comes from the program's state or from the saved "CitrixPath".
 */
#include "Client/hostreg/ModuleIniLocation.h"

#include <dirent.h>
#include <sys/stat.h>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Environment.h"
#include "platform/text/AsciiCase.h"

namespace qv::hostreg {
namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of the folder named module.ini, the exact spelling first, then any case.
std::string findModuleIni(const std::string& folder) {
    // lstat accepts the exact name even as a dangling link. Otherwise the first entry that readdir
    // returns matching without case wins.
    struct stat st {};
    if (::lstat((folder + kModuleIniName).c_str(), &st) == 0) {
        return folder + kModuleIniName;
    }
    std::string found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (text::equalsNoCase(entry->d_name, kModuleIniName)) {
                found = folder + entry->d_name;
                break;
            }
        }
        ::closedir(dir);
    }
    return found;
}

}  // namespace

std::string ModuleIniOf(const std::string& clientFolder) {
    if (clientFolder.empty()) {
        return {};
    }
    const std::string folder = sys::withTrailingSlash(clientFolder);
    if (std::string direct = findModuleIni(folder); !direct.empty()) {
        return direct;
    }
    if (std::string inConfig = findModuleIni(folder + "config/"); !inConfig.empty()) {
        return inConfig;
    }
    // When no file exists, a path is still returned for any non-empty folder, so the caller always
    // has a place to name.
    return isFolder(folder + "config") ? folder + "config/" + kModuleIniName : folder + kModuleIniName;
}

ModuleIni FoundClientModuleIni(const Settings& settings, const AppState& state) {
    // The lambda holds references, so settings and state must outlive the returned ModuleIni. Both
    // are read at each call, so a gsCitrixPath set later wins over the saved "CitrixPath".
    return ModuleIni([&settings, &state] {
        std::string folder = state.gsCitrixPath;
        if (folder.empty()) {
            folder = settings.GetSetting(kApp, kSectionSettings, "CitrixPath", "");
        }
        return ModuleIniOf(folder);
    });
}

}  // namespace qv::hostreg
