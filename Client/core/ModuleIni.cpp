/*
 * Reads and writes keys in the module file's own section. The locator is asked for the path on
 * every call, so with no known file a read returns the default and a write returns false, without
 * touching any file.
 */
#include "Client/core/ModuleIni.h"

#include "platform/ini/IniFile.h"

namespace qv {

ModuleIni ModuleIni::at(std::string path) {
    return ModuleIni([path = std::move(path)] { return path; });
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
