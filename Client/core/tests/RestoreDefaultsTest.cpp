// Restoring the default settings with a real install folder, a real set-up
// program (a small script) and a mount table fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Client/core/ProgressLog.h"
#include "Client/core/RestoreDefaults.h"
#include "Client/core/Settings.h"
#include "CoreTestSupport.h"
#include "platform/clock/TestClock.h"
#include "platform/system/Environment.h"

namespace qv {
namespace {

using reg::Root;
using test::readFile;
using test::ScopedEnv;
using test::TempDir;
using test::writeFile;

// Six lines: three plain mounts, one whose mount point writes a space as \040, one line with a
// single field, and an empty line.
const char* const kMounts =
    "/dev/sda1 / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw,nosuid 0 0\n"
    "/dev/sdb1 /mnt/data ext4 rw 0 0\n"
    "tmpfs /mnt/with\\040space tmpfs rw 0 0\n"
    "garbage\n"
    "\n";

// Shown when the stored spool folder differs from the one in use.
const std::string kNextLaunch =
    "This modification will take effect the next time Quorvex Client is launched.";

TEST(MountTable, MountPointsWithTrailingSlash) {
    TempDir dir;
    writeFile(dir / "mounts", kMounts);
    // Each mount point gets a trailing slash unless it is "/", and the \040 escape becomes a
    // space. The malformed line and the empty line give nothing, and a table file that does not
    // exist gives an empty list.
    EXPECT_EQ(MountTable(dir / "mounts").roots(),
              (std::vector<std::string>{"/", "/proc/", "/mnt/data/", "/mnt/with space/"}));
    EXPECT_TRUE(MountTable(dir / "none").roots().empty());
    // This machine's own table has its root.
    auto own = MountTable().roots();
    EXPECT_NE(std::find(own.begin(), own.end(), "/"), own.end());
}

TEST(NormaliseSpoolPath, MountPointsKeepTheSlashFoldersLoseIt) {
    const std::vector<std::string> roots = {"/", "/mnt/data/", "/mnt/with space/"};
    // A path naming a mount point, with or without its slash, gets exactly one trailing slash. Any
    // other folder loses all its trailing slashes, "//" included. Matching is case-sensitive, so
    // "/MNT/DATA/" is treated as a plain folder, and an empty path becomes "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/mnt/data/", "/mnt/data/"},
        {"/mnt/data", "/mnt/data/"},
        {"/mnt/with space", "/mnt/with space/"},
        {"/srv/spool/", "/srv/spool"},
        {"/srv/spool", "/srv/spool"},
        {"/srv/spool//", "/srv/spool"},
        {"/MNT/DATA/", "/MNT/DATA"},
        {"/", "/"},
        {"", "/"},
    };
    for (auto [path, expected] : cases) {
        EXPECT_EQ(NormaliseSpoolPath(path, roots), expected) << path;
    }
}

class RestoreDefaultsRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp turns gbDebug on and TearDown turns it off again, so later tests start with it
        // off.
        gbDebug = true;
        writeFile(dir / "mounts", kMounts);
        ASSERT_TRUE(sys::makeFolders(install));
        // The machine key exists, but it holds no InstallPath until setInstallPath writes one.
        registry.createKey(Root::LocalMachine, kMachineKey);
        // Non-zero window positions are stored first, so expectPositionReset can tell that the
        // restore set them to "0".
        settings.SaveSetting(kApp, kSectionViewer, "Top", "1200");
        settings.SaveSetting(kApp, kSectionViewer, "Left", "3400");
        ASSERT_TRUE(log.OpenProgressLog("QVClient_5.log"));
    }
    void TearDown() override { gbDebug = false; }

    void setInstallPath(const std::string& path) {
        registry.setValue(Root::LocalMachine, kMachineKey, reg::Value::text("InstallPath", path), false);
    }
    void run() {
        // Each call builds a new RestoreDefaults over the fixture's members. spoolInUse is passed
        // by address, so a run can change it and the test reads the result afterwards.
        RestoreDefaults restore({&settings, &messages, &mounts, &spoolInUse, &log, {}});
        restore.RestoreDefaultSettings();
    }
    // The traced lines without their timestamps.
    std::vector<std::string> traced() {
        std::vector<std::string> out;
        // Only lines that begin with the test clock's fixed 20-character timestamp are kept, and
        // the timestamp is dropped from each.
        for (const auto& line : test::crlfLines(readFile(log.path()))) {
            if (line.rfind("2026-12-05T22:22:00Z", 0) == 0) {
                out.push_back(line.substr(20));
            }
        }
        return out;
    }
    void expectPositionReset() {
        EXPECT_EQ(settings.GetSetting(kApp, kSectionViewer, "Top", ""), "0");
        EXPECT_EQ(settings.GetSetting(kApp, kSectionViewer, "Left", ""), "0");
    }

    // Members are built in declaration order. dir must come before logs, install and registry,
    // which use its path. clock, settings and messages must come before log, which takes their
    // addresses.
    ScopedEnv language{"LC_ALL", "C"};
    TempDir dir;
    ScopedEnv logs{"LOGSCRIPT", dir.path()};
    std::string install = dir / "opt/quorvex";
    reg::HiveRegistry registry{test::hivesIn(dir.path())};
    Settings settings{registry};
    test::RecordingMessages messages;
    MountTable mounts{dir / "mounts"};
    std::string spoolInUse = "/srv/spool/";
    TestClock clock;
    ProgressLog log{{&clock, &settings, &messages}};
};

TEST_F(RestoreDefaultsRun, InstallPathMissing) {
    // With no InstallPath, one message names the full value path and the trace shows an empty
    // path, yet the window position is still reset.
    run();
    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{"Unable to read values in registry\n"
                                        "HKEY_LOCAL_MACHINE\\Software\\Quorvex\\Client\\InstallPath"}));
    EXPECT_EQ(traced(), (std::vector<std::string>{"  BEGIN - Presetter",
                                                  "      Presetter vsPath = ", "  END - Presetter"}));
    expectPositionReset();
}

TEST_F(RestoreDefaultsRun, DefaultsFileOrProgramMissing) {
    // Each of the three runs gets one step further: first no defaults file, then no set-up
    // program, then a program without execute permission (0644). The messages pile up across the
    // runs in that order.
    setInstallPath(install);
    run();  // no Quorvex.reg
    writeFile(install + "/Quorvex.reg", "Windows Registry Editor Version 5.00\r\n");
    run();  // no Presetter.EXE
    writeFile(install + "/Presetter.EXE", "#!/bin/sh\nexit 0\n", 0644);
    run();  // not executable
    EXPECT_EQ(messages.shown, (std::vector<std::string>{
                                  "Unable to find the Quorvex.reg file",
                                  "Unable to find the " + install + "/Presetter.EXE file",
                                  "Unable to start the process : " + install + "/Presetter.EXE",
                              }));
    auto lines = traced();
    ASSERT_GE(lines.size(), 3u);
    // The install path, given without a slash, is traced as it was stored.
    EXPECT_EQ(lines[1], "      Presetter vsPath = " + install);
    expectPositionReset();
}

TEST_F(RestoreDefaultsRun, StartsThePresetterWithDoit) {
    // The stored path ends in a slash, yet the defaults file is traced as install +
    // "/Quorvex.reg", with no doubled slash.
    setInstallPath(install + "/");
    writeFile(install + "/Quorvex.reg", "Windows Registry Editor Version 5.00\r\n");
    writeFile(
        install + "/Presetter.EXE",
        "#!/bin/sh\nprintf '%s|' \"$@\" > \"$PWD/marker.tmp\"\nmv \"$PWD/marker.tmp\" \"$PWD/marker\"\n",
        0755);
    run();

    const std::string marker = install + "/marker";
    // The set-up program is not waited for, so the test polls up to 1000 times at 10 ms each,
    // about 10 seconds, for the marker.
    for (int i = 0; i < 1000 && !test::fileExists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(readFile(marker), "/DOIT|");  // one argument, started in the install folder
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(traced(), (std::vector<std::string>{
                            "  BEGIN - Presetter",
                            "      Presetter vsPath = " + install + "/",
                            "      Presetter vsPath = " + install + "/Quorvex.reg",
                            "  END - Presetter",
                        }));
    expectPositionReset();
}

TEST_F(RestoreDefaultsRun, StoredSpoolPathAgainstThePathInUse) {
    setInstallPath(install);
    writeFile(install + "/Quorvex.reg", "");
    writeFile(install + "/Presetter.EXE", "#!/bin/sh\nexit 0\n", 0755);
    // Each case sets the stored Path and runs a restore. It then checks the path in use and
    // whether the next-launch message appeared.
    struct Case {
        std::optional<std::string> stored;
        std::string inUse;
        bool announced;
        std::string inUseAfter;
    } cases[] = {
        {"/mnt/data/", "/srv/spool/", true, "/mnt/data/"},  // a mount point keeps its "/"
        {"/mnt/data", "/mnt/data/", false, "/mnt/data/"},
        {"/srv/other/", "/srv/spool/", true, "/srv/other/"},  // a folder loses it, yet stays usable
        {"/srv/spool/", "/srv/spool/", false, "/srv/spool/"},
        {"/srv/spool", "/srv/spool/", false, "/srv/spool/"},
        {"", "/srv/spool/", false, "/srv/spool/"},
        {std::nullopt, "/srv/spool/", false, "/srv/spool/"},
    };
    // The cases show that "/srv/spool" matches "/srv/spool/" and "/mnt/data" matches "/mnt/data/".
    // "/srv/other/" differs, so it is announced and becomes the path in use, keeping its slash. An
    // empty or missing value changes nothing and shows nothing.
    for (const auto& c : cases) {
        if (c.stored) {
            settings.SaveSetting(kApp, kSectionSettings, "Path", *c.stored);
        } else {
            // The missing case deletes the value, leaving the key without Path.
            registry.deleteValue(Root::CurrentUser, kUserSettingsKey, "Path");
        }
        spoolInUse = c.inUse;
        // The recorder keeps everything shown, so it is cleared for each case.
        messages.shown.clear();
        run();
        EXPECT_EQ(spoolInUse, c.inUseAfter) << c.stored.value_or("(none)");
        EXPECT_EQ(messages.shown,
                  c.announced ? std::vector<std::string>{kNextLaunch} : std::vector<std::string>{})
            << c.stored.value_or("(none)");
        // The stored value itself is left as it was.
        EXPECT_EQ(settings.GetSetting(kApp, kSectionSettings, "Path", ""), c.stored.value_or(""));
    }
}

}  // namespace
}  // namespace qv
