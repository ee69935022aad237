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
    return isFolder(folder + "config") ? folder + "config/" + kModuleIniName : folder + kModuleIniName;
}

std::string FoundClientModuleIni::path() const {
    std::string folder = state_.gsCitrixPath;
    if (folder.empty()) {
        folder = settings_.GetSetting(kApp, kSectionSettings, "CitrixPath", "");
    }
    return ModuleIniOf(folder);
}

std::string ReadDriverEntry(const ModuleIniLocation& where, std::string_view key, std::string_view defaultValue) {
    const std::string file = where.path();
    if (file.empty()) {
        return std::string(defaultValue);
    }
    return ini::readString(file, kDriverSection, key, defaultValue);
}

bool WriteDriverEntry(const ModuleIniLocation& where, std::string_view key, std::string_view value) {
    const std::string file = where.path();
    return !file.empty() && ini::writeString(file, kDriverSection, key, value);
}

}  // namespace qv::hostreg
