#pragma once
// Hives and a module.ini in a private folder, the dialog's logic over them, and
// records of what it did to the tray menu and the user.
#include <memory>
#include <string>
#include <vector>

#include "Client/core/AppState.h"
#include "Client/core/ModuleIni.h"
#include "Client/core/Settings.h"
#include "Client/core/tests/CoreTestSupport.h"
#include "Client/options/core/OptDlgLogic.h"

namespace qv::options::test {

struct OptionsEnv {
    qv::test::TempDir dir;
    reg::HiveRegistry registry{qv::test::hivesIn(dir.path())};
    Settings settings{registry};
    AppState state;
    ModuleIni moduleIni = ModuleIni::at(dir / "module.ini");
    qv::test::RecordingMessages messages;
    std::vector<bool> exitEntry;      // each change of the tray's exit entry
    std::vector<bool> settingsEntry;  // each change of the tray's settings entry
    int takeOvers = 0;
    int restores = 0;
    bool answerDefaults = true;
    std::string chosenSpoolPath;
    AcrobatInfo acrobat;

    OptionsEnv();
    OptDlgLogic::Dependencies deps();
    std::unique_ptr<OptDlgLogic> load();  // a logic after Form_Load

    void set(const char* section, const char* name, const std::string& value) {
        settings.SaveSetting(kApp, section, name, value);
    }
    void setDword(const char* name, uint32_t v) {
        registry.setValue(reg::Root::CurrentUser, kUserSettingsKey, reg::Value::dword(name, v), true);
    }
    std::string get(const char* section, const char* name) const {
        return settings.GetSetting(kApp, section, name, "<absent>");
    }
    std::string raw(const char* name) const {
        std::string v;
        return settings.ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, name, v) ? v : "<absent>";
    }
};

}  // namespace qv::options::test
