// The settings store over real hive files in a private folder.
#include <gtest/gtest.h>

#include "Client/core/Settings.h"
#include "CoreTestSupport.h"

namespace qv {
namespace {

using reg::Root;
using test::fileExists;
using test::TempDir;

class SettingsStore : public ::testing::Test {
  protected:
    TempDir dir;
    reg::HiveRegistry registry{test::hivesIn(dir.path())};
    // Settings wraps the fixture's registry, whose hive files live in the temporary folder.
    Settings settings{registry};
};

TEST(FlagText, OnAndOffTexts) {
    struct Case {
        const char* text;
        bool on;
    } cases[] = {
        {"1", true}, {"0", false},   {"True", true}, {"true", true}, {"TRUE", true}, {"-1", true},
        {"2", true}, {" 1 ", true},  {"0.5", true},  {"0.0", false}, {"-0", false},  {"False", false},
        {"", false}, {"yes", false}, {"1x", false},  {"inf", false},
    };
    // Text that reads fully as a number is on when non-zero, so "-1", "2", "0.5" and " 1 " (with
    // blanks around it) are on, while "0.0" and "-0" are off. "true" is on in any case. Empty
    // text, words such as "yes", a number with trailing letters such as "1x", and "inf" are all
    // off.
    for (const auto& c : cases) {
        EXPECT_EQ(flagIsOn(c.text), c.on) << '"' << c.text << '"';
    }
}

TEST_F(SettingsStore, MissingKeysAndValuesGiveTheReadersDefaultsAndWriteNothing) {
    struct Case {
        const char* section;
        const char* name;
        const char* fallback;
    } cases[] = {
        {"Settings", "Path", ""},  {"Settings", "ShowProgBar", "1"}, {"Settings", "Debug", "0"},
        {"Viewer", "Action", "0"}, {"Viewer", "PrintCopyN", "1"},    {"Viewer", "Height", "5670"},
    };
    for (const auto& c : cases) {
        // Each missing value returns exactly the fallback the caller passes, whatever that
        // fallback is.
        EXPECT_EQ(settings.GetSetting(kApp, c.section, c.name, c.fallback), c.fallback) << c.name;
    }
    // GetFlag likewise returns its default, true or false, when the value is missing.
    EXPECT_TRUE(settings.GetFlag(kSectionViewer, "MultiPrint", true));
    EXPECT_FALSE(settings.GetFlag(kSectionSettings, "SetProp", false));
    // A reader never creates the store.
    EXPECT_FALSE(fileExists(dir / "user.reg"));

    // A key that exists but lacks the value still gives the default.
    settings.SaveSetting(kApp, kSectionViewer, "Zoom", "150");
    // After Zoom is saved the Viewer key exists, yet a value the key lacks still returns the
    // fallback. An unknown section does the same.
    EXPECT_EQ(settings.GetSetting(kApp, kSectionViewer, "AlwaysOnTop", "1"), "1");
    EXPECT_EQ(settings.GetSetting(kApp, "NoSuchSection", "Zoom", "100"), "100");
}

TEST_F(SettingsStore, SaveSettingCreatesTheKeyPathAndStoresText) {
    // SaveSetting creates the whole key path on first use.
    settings.SaveSetting(kApp, kSectionSettings, "Path", "/srv/spool/");
    settings.SaveSetting(kApp, kSectionSettings, "Debug", "True");

    // The value is stored as REG_SZ text in the user settings key.
    auto stored = registry.queryValue(Root::CurrentUser, kUserSettingsKey, "Path");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, reg::REG_SZ);
    EXPECT_EQ(stored->asText(), "/srv/spool/");
    // Names are case-insensitive; the flag text "True" is on.
    EXPECT_EQ(settings.GetSetting(kApp, kSectionSettings, "PATH", ""), "/srv/spool/");
    EXPECT_TRUE(settings.GetFlag(kSectionSettings, "Debug", false));

    // Overwriting the value with "0" turns the flag off, even against a default of true.
    settings.SaveSetting(kApp, kSectionSettings, "Debug", "0");
    EXPECT_FALSE(settings.GetFlag(kSectionSettings, "Debug", true));
}

TEST_F(SettingsStore, ReadRegistryValueReportsFoundAndValue) {
    // Values are written directly through the registry, so ReadRegistryValue is tested on its own.
    ASSERT_EQ(registry.createKey(Root::LocalMachine, kMachineKey), reg::kSuccess);
    registry.setValue(Root::LocalMachine, kMachineKey, reg::Value::text("InstallPath", "/opt/quorvex"),
                      false);
    registry.setValue(Root::LocalMachine, kMachineKey, reg::Value::dword("MinTransFileSize", 4096), false);
    registry.setValue(Root::LocalMachine, kMachineKey, reg::Value::text("Empty", ""), false);
    registry.setValue(Root::CurrentUser, kUserSettingsKey, reg::Value::dword("Frequency", 0xFFFFFFFF), true);

    struct Case {
        Root root;
        const char* key;
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "InstallPath", true, "/opt/quorvex"},
        {Root::LocalMachine, "Software\\Quorvex\\Client", "MinTransFileSize", true, "4096"},
        {Root::LocalMachine, "Software\\Quorvex\\Client", "Empty", true, ""},
        {Root::CurrentUser, kUserSettingsKey, "Frequency", true, "4294967295"},
        {Root::LocalMachine, "Software\\Quorvex\\Client", "Missing", false, ""},
        {Root::LocalMachine, "Software\\Quorvex\\Nothing", "InstallPath", false, ""},
        {Root::CurrentUser, kUserViewerKey, "Zoom", false, ""},
    };
    // Key paths match without regard to case, so "SOFTWARE" finds the key made as kMachineKey.
    // DWORDs come back as unsigned decimal text, so 0xFFFFFFFF reads as "4294967295". An empty
    // value still counts as found.
    for (const auto& c : cases) {
        // The "left over" text shows that the output is always overwritten: with the value when it
        // is found, and with "" when the key or the value is missing.
        std::string value = "left over";
        EXPECT_EQ(settings.ReadRegistryValue(c.root, c.key, c.name, value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST_F(SettingsStore, WriteRegistryValueWritesIntoAnExistingKeyOnly) {
    // The key is missing: nothing is created, the status says so.
    EXPECT_NE(settings.WriteRegistryValue(Root::LocalMachine, kMachineKey, "MinTransFileSize", "2048",
                                          reg::REG_DWORD),
              reg::kSuccess);
    // A failed write leaves no key behind and no machine hive file on disk.
    EXPECT_FALSE(registry.keyExists(Root::LocalMachine, kMachineKey));
    EXPECT_FALSE(fileExists(dir / "machine.reg"));

    ASSERT_EQ(registry.createKey(Root::LocalMachine, kMachineKey), reg::kSuccess);
    // Once the key exists, decimal text is stored as a DWORD and other text is stored as REG_SZ.
    EXPECT_EQ(settings.WriteRegistryValue(Root::LocalMachine, kMachineKey, "MinTransFileSize", "2048",
                                          reg::REG_DWORD),
              reg::kSuccess);
    EXPECT_EQ(settings.WriteRegistryValue(Root::LocalMachine, kMachineKey, "Note", "written", reg::REG_SZ),
              reg::kSuccess);
    auto size = registry.queryValue(Root::LocalMachine, kMachineKey, "MinTransFileSize");
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->type, reg::REG_DWORD);
    EXPECT_EQ(size->asDword(), 2048u);
    std::string note;
    EXPECT_TRUE(settings.ReadRegistryValue(Root::LocalMachine, kMachineKey, "Note", note));
    EXPECT_EQ(note, "written");

    // Data that is no 32-bit number, and types it cannot write, are refused and change nothing.
    for (auto [text, type] : {std::pair{"many", reg::REG_DWORD}, std::pair{"4294967296", reg::REG_DWORD},
                              std::pair{"1.5", reg::REG_DWORD}, std::pair{"00", reg::REG_BINARY}}) {
        // The refused data are a word, 4294967296 (one past the largest 32-bit value), a fraction,
        // and REG_BINARY whatever the text. Each one returns kInvalidData.
        EXPECT_EQ(
            settings.WriteRegistryValue(Root::LocalMachine, kMachineKey, "MinTransFileSize", text, type),
            reg::kInvalidData)
            << text;
    }
    // The earlier 2048 survives all four refusals.
    EXPECT_EQ(registry.queryValue(Root::LocalMachine, kMachineKey, "MinTransFileSize")->asDword(), 2048u);
    // -1 is stored as its two's complement, as a 32-bit number.
    EXPECT_EQ(settings.WriteRegistryValue(Root::LocalMachine, kMachineKey, "Signed", "-1", reg::REG_DWORD),
              reg::kSuccess);
    EXPECT_EQ(registry.queryValue(Root::LocalMachine, kMachineKey, "Signed")->asDword(), 0xFFFFFFFFu);
}

TEST(SettingsReadOnlyMachine, WritesFailQuietlyAndReadsGiveDefaults) {
    // The machine hive sits below a regular file: nobody, root included, can write it.
    TempDir dir;
    // "blocker" is a regular file, so a path that uses it as a folder can never be created.
    test::writeFile(dir / "blocker", "not a folder");
    reg::HiveLocations where = test::hivesIn(dir.path());
    where.machine = dir / "blocker/machine.reg";
    reg::HiveRegistry registry(where);
    Settings settings(registry);

    std::string value;
    // A read reports not found and clears the output.
    EXPECT_FALSE(settings.ReadRegistryValue(Root::LocalMachine, kMachineKey, "MinTransFileSize", value));
    EXPECT_EQ(value, "");
    EXPECT_NE(settings.WriteRegistryValue(Root::LocalMachine, kMachineKey, "MinTransFileSize", "2048",
                                          reg::REG_DWORD),
              reg::kSuccess);
    // The failed write stored nothing, and the blocker file keeps its text.
    EXPECT_FALSE(settings.ReadRegistryValue(Root::LocalMachine, kMachineKey, "MinTransFileSize", value));
    EXPECT_EQ(test::readFile(dir / "blocker"), "not a folder");
}

}  // namespace
}  // namespace qv
