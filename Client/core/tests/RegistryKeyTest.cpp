// The registry snapshot classes and the settings dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "Client/core/DumpSettings.h"
#include "Client/core/RegistryKey.h"
#include "Client/core/Settings.h"
#include "CoreTestSupport.h"

namespace qv {
namespace {

// "Frequency" is added first but printed after "Debug", so the text is sorted by name. Text data
// is quoted and a DWORD is printed as a plain number. Lines are joined by CRLF, with none after
// the last. Each item line is two spaces, the name padded or cut to the width, then " = ".
TEST(RegistryKey, RendersSortedAlignedLines) {
    RegistryKey key("Settings");
    key.Add("Frequency", reg::REG_DWORD, uint32_t{2});
    key.Add("Debug", reg::REG_SZ, std::string("1"));
    // The widest name, "Frequency", has 9 characters.
    EXPECT_EQ(key.MaxNameLength(), 9);
    EXPECT_EQ(key.GetText(9), "Settings\r\n  Debug     = \"1\"\r\n  Frequency = 2");
    // A narrower width cuts the names; a wider one pads them.
    EXPECT_EQ(key.GetText(4), "Settings\r\n  Debu = \"1\"\r\n  Freq = 2");
    EXPECT_EQ(key.GetText(11), "Settings\r\n  Debug       = \"1\"\r\n  Frequency   = 2");
    // Item order stays insertion order.
    EXPECT_EQ(key.Item(1).Name(), "Frequency");
    // Lookup by text takes "N" followed by the item name, and dataText gives the data without
    // quotes.
    EXPECT_EQ(key.Item("NDebug").dataText(), "1");
}

// With no items the key renders only its name, with no line break, whatever the width.
TEST(RegistryKey, EmptyKeyRendersItsNameAlone) {
    RegistryKey key("Viewer");
    EXPECT_EQ(key.Count(), 0);
    EXPECT_EQ(key.MaxNameLength(), 0);
    EXPECT_EQ(key.GetText(12), "Viewer");
}

TEST(RegistryKey, ShellSortIsOrdinalWithUpperCaseFirst) {
    std::vector<std::vector<std::string>> cases = {
        {},
        {"only"},
        {"action", "Zoom"},
        {"Zoom", "action", "AcPDF", "Action", "View", "AlwaysOnTop", "Height", "b", "a", "_x", "1"},
        {"j", "i", "h", "g", "f", "e", "d", "c", "b", "a"},
        {"Élan", "Zeta", "eta", "Eta"},
    };
    // std::sort orders strings byte by byte, so each case checks that Sort gives plain ordinal
    // order. The cases include the empty list, a single name, a reversed list and non-ASCII text.
    for (auto names : cases) {
        auto expected = names;
        std::sort(expected.begin(), expected.end());
        RegistryKey::Sort(names);
        EXPECT_EQ(names, expected);
    }
    // 'Z' is 0x5A and 'a' is 0x61, so "Zoom" comes before "action".
    std::vector<std::string> names = {"action", "Zoom"};
    RegistryKey::Sort(names);
    EXPECT_EQ(names.front(), "Zoom");
}

TEST(RegistryKey, DuplicateNamesAndBadAddressesAreRefused) {
    RegistryKey key("Settings");
    key.Add("Debug", reg::REG_SZ, std::string("1"));
    // A repeated name is refused whatever its case or type, and the count and the first value stay
    // as they were.
    EXPECT_THROW(key.Add("Debug", reg::REG_SZ, std::string("0")), std::invalid_argument);
    EXPECT_THROW(key.Add("DEBUG", reg::REG_DWORD, uint32_t{0}), std::invalid_argument);
    EXPECT_EQ(key.Count(), 1);
    EXPECT_EQ(key.Item(1).dataText(), "1");

    // Positions run from 1 to Count, so with one item both 0 and 2 are out of range.
    EXPECT_THROW(key.Item(0), std::out_of_range);
    EXPECT_THROW(key.Item(2), std::out_of_range);
    EXPECT_THROW(key.Item("Debug"), std::out_of_range);  // keys are "N" + name
    EXPECT_THROW(key.Remove("NPath"), std::out_of_range);

    key.Add("Path", reg::REG_SZ, std::string("/srv/spool/"));
    // Lookup by text ignores case, the "N" prefix included.
    key.Remove("ndebug");
    ASSERT_EQ(key.Count(), 1);
    EXPECT_EQ(key.Item(1).Name(), "Path");
    key.Remove(1);
    EXPECT_EQ(key.Count(), 0);
}

class SettingsDump : public ::testing::Test {
  protected:
    test::TempDir dir;
    // Each test gets its own hive files in a fresh temporary folder.
    reg::HiveRegistry registry{test::hivesIn(dir.path())};
};

TEST_F(SettingsDump, MissingKeysShowOnlyTheirNames) {
    // With neither key present the dump is a leading CRLF, then each key name followed by CRLF.
    EXPECT_EQ(SettingsDumpText(registry), "\r\nSettings\r\nViewer\r\n");
}

TEST_F(SettingsDump, BothKeysShareTheLongestNameWidth) {
    using reg::Root;
    using reg::Value;
    registry.setValue(Root::CurrentUser, kUserSettingsKey, Value::text("Path", "/srv/spool/"), true);
    registry.setValue(Root::CurrentUser, kUserSettingsKey, Value::dword("MaxPacketSize", 1024), true);
    registry.setValue(Root::CurrentUser, kUserSettingsKey, Value::text("Debug", "1"), true);
    registry.setValue(Root::CurrentUser, kUserViewerKey, Value::text("action", "1"), true);
    registry.setValue(Root::CurrentUser, kUserViewerKey, Value::text("Zoom", "100"), true);
    registry.setValue(Root::CurrentUser, kUserViewerKey, Value::text("Note", std::string(300, 'x')), true);

    // "MaxPacketSize" has 13 characters and sets the width for both keys, so Viewer's shorter
    // names are padded to 13 as well. The 300-character Note shows only its first 255 characters.
    // Viewer's names sort ordinally, so "action" comes last.
    const std::string expected =
        "\r\nSettings"
        "\r\n  Debug         = \"1\""
        "\r\n  MaxPacketSize = 1024"
        "\r\n  Path          = \"/srv/spool/\""
        "\r\nViewer"
        "\r\n  Note          = \"" +
        std::string(255, 'x') +
        "\""
        "\r\n  Zoom          = \"100\""
        "\r\n  action        = \"1\""
        "\r\n";
    EXPECT_EQ(SettingsDumpText(registry), expected);
}

}  // namespace
}  // namespace qv
