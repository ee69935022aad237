// The hives this program writes, read by a regedit-format reader nobody here wrote
// (Wine's regedit imports them into Wine's registry), and the file that reader writes
// when it exports them again, read by this program: every value comes back with its
// name, type and bytes. Runs where Wine is installed (Debian package wine).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/TextCodec.h"
#include "platform/registry/tests/TestSupport.h"

namespace qv::reg {
namespace {

std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
        start = end + 1;
    }
    return {};
}

// Wine's view of a Linux path (drive Z: is the root folder).
std::string windowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + path;
}

class WineRegedit : public ::testing::Test {
  protected:
    void SetUp() override {
        wine_ = programOnPath("wine");
        if (wine_.empty())
            GTEST_SKIP() << "wine is not installed (Debian package wine): the round trip through a real "
                            "regedit-format reader is not tested";
        where_.user = dir_ / "user.reg";
        where_.machine = dir_ / "machine.reg";
        where_.config = dir_ / "config.reg";
    }
    void TearDown() override {
        if (!wine_.empty())
            run("wineserver -k");  // the prefix's server ends with the test
    }
    // Runs a Wine command in the test's own Wine prefix, with no display.
    int run(const std::string& command) {
        const std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX='" + (dir_ / "prefix") +
                                 "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' " + command +
                                 " >/dev/null 2>&1";
        return std::system(line.c_str());
    }
    // Imports the file into Wine's registry, exports the key again, and reads the export.
    RegFile throughWine(const std::string& file, const std::string& key, std::string* exported) {
        const std::string out = dir_ / (key.substr(0, 4) + "-wine.reg");
        EXPECT_EQ(run("wine regedit /S '" + windowsPath(file) + "'"), 0);
        EXPECT_EQ(run("wine regedit /E '" + windowsPath(out) + "' '" + key + "'"), 0);
        *exported = test::readBytes(out);
        std::vector<std::string> reports;
        RegFile back = parseRegFile(*exported, "wine.reg", true, [&](std::string_view l) { reports.emplace_back(l); });
        EXPECT_TRUE(back.hasHeader) << "Wine wrote no regedit file for " << key;
        EXPECT_TRUE(reports.empty()) << reports.front();
        return back;
    }
    // The values of one key of a parsed file, by name.
    static std::map<std::string, Value> valuesOf(const RegFile& file, const std::string& path) {
        std::map<std::string, Value> out;
        for (const auto& section : file.sections) {
            if (sameName(section.path, path)) {
                for (const auto& e : section.entries)
                    out[foldName(e.value.name)] = e.value;
            }
        }
        return out;
    }
    static void expectSame(const std::vector<Value>& written, const std::map<std::string, Value>& back) {
        EXPECT_EQ(back.size(), written.size());
        for (const Value& v : written) {
            SCOPED_TRACE("value \"" + v.name + "\"");
            auto it = back.find(foldName(v.name));
            ASSERT_NE(it, back.end()) << "lost";
            EXPECT_EQ(it->second.name, v.name);
            EXPECT_EQ(it->second.type, v.type);
            EXPECT_EQ(it->second.data, v.data);
        }
    }

    std::string wine_;
    test::TempDir dir_;
    HiveLocations where_;
};

using test::raw;

TEST_F(WineRegedit, OurHivesComeBackFromWineAsWritten) {
    HiveRegistry registry(where_);
    std::vector<uint8_t> blob(200);
    for (std::size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 13);
    // The user's hive holds text beyond ASCII: names, strings, expandable and multi-strings.
    const std::string userKey = "Software\\QuorvexWine\\Réglages";
    const std::vector<Value> user = {
        Value::text("Path", "/home/josé/spool/"),
        Value::text("Texte", "Société € 日本 \xF0\x9F\x96\xA8"),
        Value::dword("Größe", 42),
        Value::text("Exp", "%HOME%/Données", REG_EXPAND_SZ),
        raw("Multi", REG_MULTI_SZ, {'a', 0, 'b', 0xC3, 0xA9, 0, 0}),
        Value::text("Lines", "line 1\nline 2"),
        Value::text("Quote", "say \"hi\" \\ back"),
        Value::text("", "défaut"),
        raw("Blob", REG_BINARY, blob),
        raw("Q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}),
        Value::text("Empty", ""),
    };
    for (const Value& v : user)
        ASSERT_EQ(registry.setValue(Root::CurrentUser, userKey, v, true), kSuccess) << v.name;
    // The machine hive holds ASCII text only.
    const std::string machineKey = "SOFTWARE\\QuorvexWine";
    const std::vector<Value> machine = {
        Value::text("InstallPath", "/opt/quorvex/"),
        Value::dword("AllowUpdates", 1),
        Value::text("UpdateKey", "/etc/quorvex/update.pem"),
    };
    // The configuration hive is ASCII too, but an expandable string is string data in
    // hex form, which only the UTF-16LE form keeps for every reader.
    const std::string configKey = "Software\\QuorvexWine";
    const std::vector<Value> config = {
        Value::text("UpdateKey", "%QUORVEX_SYSCONFDIR%/update.pem", REG_EXPAND_SZ),
        raw("Printers", REG_MULTI_SZ, {'a', 'b', 0, 'c', 0, 0}),
    };
    for (const Value& v : config)
        ASSERT_EQ(registry.setValue(Root::CurrentConfig, configKey, v, true), kSuccess) << v.name;
    for (const Value& v : machine)
        ASSERT_EQ(registry.setValue(Root::LocalMachine, machineKey, v, true), kSuccess) << v.name;

    // The forms: regedit's own UTF-16LE for the first, plain ASCII text (which grep
    // reads) for the second.
    const std::string userBytes = test::readBytes(where_.user);
    ASSERT_TRUE(userBytes.starts_with("\xFF\xFE")) << "the user's hive is not UTF-16LE with a byte-order mark";
    EXPECT_NE(userBytes.find(std::string("\r\0\n\0", 4)), std::string::npos);
    const std::string machineBytes = test::readBytes(where_.machine);
    ASSERT_TRUE(machineBytes.starts_with("Windows Registry Editor Version 5.00\n"));
    EXPECT_NE(machineBytes.find("\"InstallPath\"=\"/opt/quorvex/\""), std::string::npos);

    std::string exported;
    const RegFile userBack = throughWine(where_.user, "HKEY_CURRENT_USER\\Software\\QuorvexWine", &exported);
    expectSame(user, valuesOf(userBack, userKey));
    // What Wine wrote is a regedit file in its own form: UTF-16LE, CRLF, a line break
    // inside a text as \n, long hex data continued over lines.
    const std::string wineText = decodeRegBytes(exported);
    EXPECT_TRUE(exported.starts_with("\xFF\xFE"));
    EXPECT_NE(wineText.find("\"Lines\"=\"line 1\\nline 2\""), std::string::npos) << wineText;
    EXPECT_NE(wineText.find(",\\\r\n  "), std::string::npos) << wineText;

    const RegFile machineBack =
        throughWine(where_.machine, "HKEY_LOCAL_MACHINE\\SOFTWARE\\QuorvexWine", &exported);
    expectSame(machine, valuesOf(machineBack, machineKey));

    EXPECT_TRUE(test::readBytes(where_.config).starts_with("\xFF\xFE"));
    const RegFile configBack = throughWine(where_.config, "HKEY_CURRENT_CONFIG\\Software\\QuorvexWine", &exported);
    expectSame(config, valuesOf(configBack, configKey));
}

}  // namespace
}  // namespace qv::reg
