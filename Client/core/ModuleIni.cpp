#include "Client/core/ModuleIni.h"

#include "Client/core/Settings.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Environment.h"

namespace qv {

ModuleIni ModuleIni::at(std::string path) {
    return ModuleIni([path = std::move(path)] { return path; });
}

ModuleIni ModuleIni::fromCitrixPath(const Settings& settings) {
    return ModuleIni([&settings] {
        std::string folder = settings.GetSetting(kApp, kSectionSettings, "CitrixPath", "");
        if (folder.empty()) {
            return std::string();
        }
        return qv::sys::withTrailingSlash(folder) + kModuleIniName;
    });
}

std::string ModuleIni::read(std::string_view key, std::string_view defaultValue) const {
    const std::string file = path();
    if (file.empty()) {
        return std::string(defaultValue);
    }
    return ini::readString(file, kModuleIniSection, key, defaultValue);
}

bool ModuleIni::write(std::string_view key, std::string_view value) const {
    const std::string file = path();
    if (file.empty()) {
        return false;
    }
    return ini::writeString(file, kModuleIniSection, key, value);
}

}  // namespace qv
