/*
 * Tests how DriverSettings reads the driver's values from registry hives kept in files. The cases
 * cover defaults and log lines when keys are missing, user values over machine ones, length
 * limits, the spool Path as other tools' registry files store it, and numbers stored as text. Each
 * test builds settings over the fixture's hives or over a HiveRegistry in a subfolder of its own,
 * then compares the getters' results.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "driver/spool/DriverSettings.h"
#include "driver/spool/tests/SpoolFixture.h"

using namespace qv::drv;
using qv::reg::Root;
using qv::reg::Value;

class DriverSettingsTest : public SpoolFixture {};

TEST_F(DriverSettingsTest, MissingKeysAreLoggedAndDefaultsApply) {
    // The "empty" subfolder holds no hive files, so every key is missing.
    qv::reg::HiveRegistry empty(locations("empty"));
    DriverSettings s(empty, log);
    // Never the host's working folder: the folder this code was loaded from.
    EXPECT_EQ(s.installPath(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
    EXPECT_FALSE(s.passthrough());
    EXPECT_FALSE(s.updatesAllowed());
    EXPECT_EQ(s.updateKeyFile(), "");
    // Options default to 1.
    EXPECT_EQ(s.options(), 1u);
    // Passthrough without a location writes into the user's own spool folder, never "/".
    EXPECT_EQ(s.fileLocation(), dir + "/data/quorvex/spool");
    EXPECT_EQ(s.maxPacketSize(), 1400u);
    EXPECT_EQ(s.frequency(), 0u);
    // One log line for each of the three keys that could not be opened.
    EXPECT_TRUE(log.has("GetQuorvexRegistryKey - RegOpenKeyEx()"));
    EXPECT_TRUE(log.has("GetQuorvexClientRegistryKey - RegOpenKeyEx()"));
    EXPECT_TRUE(log.has("GetPrinterRegistryKey - RegOpenKeyEx()"));
    // The platform's spool folder stands in for the drive root, and is created private.
    const std::string defaultSpool = s.spoolPath();
    // The expected folder follows from the fixture's XDG_DATA_HOME of dir/data; the returned path
    // ends with a slash, and the folder exists once spoolPath returns.
    EXPECT_EQ(defaultSpool, dir + "/data/quorvex/spool/");
    EXPECT_EQ(std::filesystem::status(defaultSpool).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(DriverSettingsTest, ValuesAreReadAsTheDriverNeedsThem) {
    set(Root::CurrentUser, kUserKey, Value::dword("MaxPacketSize", 0x1ffff));
    set(Root::CurrentUser, kUserKey, Value{"Frequency", qv::reg::REG_BINARY, {5, 0}});  // raw bytes, whatever the type
    set(Root::LocalMachine, kClientKey, Value::dword("Passthrough", 1));
    set(Root::CurrentConfig, kPrinterKey, Value::text("FileLocation", ""));
    set(Root::CurrentConfig, kPrinterKey, Value::text("File Location", "/srv/pass"));
    DriverSettings s(*registry, log);
    // A DWORD above 0xffff is kept whole, not cut to 16 bits.
    EXPECT_EQ(s.maxPacketSize(), 0x1ffffu);
    // The REG_BINARY bytes 5,0 are read as the number 5.
    EXPECT_EQ(s.frequency(), 5u);
    EXPECT_TRUE(s.passthrough()) << "machine-wide value is the default";
    set(Root::CurrentUser, kUserKey, Value::dword("Passthrough", 0));
    EXPECT_FALSE(s.passthrough()) << "the user's value wins";
    // "FileLocation" is set but empty, and the value named "File Location", with a space, is the
    // one returned.
    EXPECT_EQ(s.fileLocation(), "/srv/pass");
    set(Root::LocalMachine, kClientKey, Value::text("InstallPath", std::string(259, 'x')));
    // 259 bytes is the longest install path taken; at 260 the default below applies.
    EXPECT_EQ(s.installPath(), std::string(259, 'x'));
    set(Root::LocalMachine, kClientKey, Value::text("InstallPath", std::string(260, 'x')));
    EXPECT_EQ(s.installPath(), std::filesystem::canonical("/proc/self/exe").parent_path().string())
        << "a value longer than 260 bytes takes the default";
    set(Root::CurrentConfig, kPrinterKey, Value::text("File Location", ""));
    EXPECT_EQ(s.fileLocation(), dir + "/data/quorvex/spool") << "set but empty: the user's own folder";
}

// The spool "Path" as registry files from other tools hold it: an expandable string
// (UTF-16LE hex) is the folder it names once expanded; text that names no folder never
// sends jobs to the root or the working folder, but to the default spool folder.
TEST_F(DriverSettingsTest, SpoolPathFromRegistryFilesOfOtherTools) {
    ::setenv("QV_SPOOL_TEST_ROOT", dir.c_str(), 1);
    // Each ASCII character becomes its byte and a zero byte, as "xx,00,", and a final "00,00" ends
    // the string: the hex(2) form for expandable strings.
    auto utf16Hex = [](const std::string& ascii) {
        std::string out;
        char byte[8];
        for (char c : ascii) {
            std::snprintf(byte, sizeof byte, "%02x,00,", static_cast<unsigned char>(c));
            out += byte;
        }
        return out + "00,00";
    };
    const std::string defaultSpool = dir + "/data/quorvex/spool/";
    struct Case {
        std::string line, expected;
    };
    // The expandable string is expanded through QV_SPOOL_TEST_ROOT, and a plain absolute folder is
    // kept. An empty value, an empty plain string, a drive-letter path and a reference to an unset
    // variable all give the default spool folder.
    const Case cases[] = {
        {"\"Path\"=hex(2):" + utf16Hex("%QV_SPOOL_TEST_ROOT%/spool/"), dir + "/spool/"},
        {"\"Path\"=hex(2):" + utf16Hex("/var/tmp/jobs/"), "/var/tmp/jobs/"},
        {"\"Path\"=hex(2):00,00", defaultSpool},
        {"\"Path\"=\"\"", defaultSpool},
        {"\"Path\"=\"C:\\\\Spool\\\\\"", defaultSpool},
        {"\"Path\"=hex(2):" + utf16Hex("%QV_SPOOL_NOT_SET%/spool/"), defaultSpool},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case writes a hive in its own subfolder, so no value carries over from an earlier
        // case.
        const std::string sub = "tool" + std::to_string(++n);
        std::filesystem::create_directories(dir + "/" + sub);
        {
            std::ofstream out(locations(sub).user, std::ios::binary);
            // Only the user hive file is written: a header, the user key's section and the case's
            // line, with CRLF line ends.
            out << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" << kUserKey << "]\r\n"
                << c.line << "\r\n";
        }
        qv::reg::HiveRegistry hives(locations(sub));
        DriverSettings s(hives, log);
        EXPECT_EQ(s.spoolPath(), c.expected);
    }
    // At least one case logs that its text named no folder.
    EXPECT_TRUE(log.has("names no folder; the default spool folder is used"));
    ::unsetenv("QV_SPOOL_TEST_ROOT");
}

// Other tools store these numbers as text ("MaxPacketSize"="1200"); their raw bytes
// would read as nonsense such as 25185 for "abc".
TEST_F(DriverSettingsTest, NumbersStoredAsTextAreReadAsDecimal) {
    // Decimal text is read with surrounding spaces allowed, up to 4294967295. Expandable text,
    // letters, a minus sign, 4294967296 and empty text fall back to 1400 and are logged. A
    // REG_BINARY of five bytes is read from its first four, little-endian: 0x10,0x02,0,0 gives
    // 0x210, that is 528.
    struct Case {
        Value stored;
        uint32_t expected;
        bool logged;
    } cases[] = {
        {Value::text("MaxPacketSize", "1200"), 1200, false},
        {Value::text("MaxPacketSize", " 900 "), 900, false},
        {Value::text("MaxPacketSize", "4294967295"), 4294967295u, false},
        {Value::text("MaxPacketSize", "%X%", qv::reg::REG_EXPAND_SZ), 1400, true},
        {Value::text("MaxPacketSize", "abc"), 1400, true},
        {Value::text("MaxPacketSize", "-1"), 1400, true},
        {Value::text("MaxPacketSize", "4294967296"), 1400, true},
        {Value::text("MaxPacketSize", ""), 1400, true},
        {Value::dword("MaxPacketSize", 1000), 1000, false},
        {Value{"MaxPacketSize", qv::reg::REG_BINARY, {0x10, 0x02, 0, 0, 0xff}}, 0x210, false},
    };
    for (const Case& c : cases) {
        set(Root::CurrentUser, kUserKey, c.stored);
        // The log is cleared and fresh settings built, so the log check sees only this case.
        log.lines.clear();
        DriverSettings s(*registry, log);
        EXPECT_EQ(s.maxPacketSize(), c.expected) << c.stored.asText();
        EXPECT_EQ(log.has("the value MaxPacketSize is not a number; 1400 is used"), c.logged) << c.stored.asText();
    }
}
