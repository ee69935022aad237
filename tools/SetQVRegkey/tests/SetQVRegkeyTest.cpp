// SetQVRegkey run as the set-up program runs it: the built program, its own hives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "Client/core/Settings.h"
#include "driver/protocol/tests/RecordingLog.h"
#include "driver/spool/DriverSettings.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tests/TestSupport.h"

// Declared here so that runTool can copy the test's own environment into the child.
extern char** environ;

namespace qv::reg {
namespace {

using test::TempDir;

// The settings key that both the client settings store and the driver settings read in the tests
// below.
constexpr const char* kSettings = "Software\\VB and VBA Program Settings\\QVD\\Settings";

// The result of one run: the exit status (-1 when the program never started, 128 plus the signal
// number when it was killed) and everything written to standard error.
struct ToolRun {
    int exitCode = -1;
    std::string err;
};

// Runs the program with the given arguments and the hives pointed at configHome/sysconf.
ToolRun runTool(const std::vector<std::string>& args, const std::string& configHome,
                const std::string& sysconf, const TempDir& dir) {
    // Copies the caller's environment without the two hive-location variables and then appends
    // this test's values, so the program writes only inside the test folder however the test
    // process was started.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("QUORVEX_SYSCONFDIR=")) {
            env.emplace_back(entry);
        }
    }
    env.push_back("XDG_CONFIG_HOME=" + configHome);
    env.push_back("QUORVEX_SYSCONFDIR=" + sysconf);
    // These pointers point into env's strings, which live until the function returns and so
    // outlast the spawn.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // The program path becomes both argv[0] and the path that posix_spawn runs.
    std::vector<std::string> argStore = {QV_SETQVREGKEY};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const std::string errPath = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard error is redirected, into a file that each run truncates, so run.err holds
    // this run's output alone.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno; on failure the test is marked
    // failed and exitCode stays -1.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal becomes 128 plus its number, so a crash shows as, for example, 139 for
    // SIGSEGV instead of passing as some ordinary exit code.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = test::readBytes(errPath);
    return run;
}

TEST(SetQVRegkeyTest, ImportsARegeditFileIntoTheHives) {
    TempDir dir;
    // These are the same hive paths that runTool points the program at through dir/cfg and
    // dir/etc, so reg can seed values before the run and read them afterwards.
    const HiveLocations where{dir / "cfg/quorvex/user.reg", dir / "etc/machine.reg", dir / "etc/config.reg"};
    HiveRegistry reg(where);
    // Gone and Software\Old are seeded so that the checks below can see the file's deletions
    // remove existing data.
    ASSERT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Gone", "x"), true), kSuccess);
    ASSERT_EQ(reg.createKey(Root::CurrentUser, "Software\\Old"), kSuccess);

    const ToolRun run =
        runTool({"/REGFILE=" QV_REGISTRY_FIXTURES "/regedit5_utf16le.reg"}, dir / "cfg", dir / "etc", dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, kSettings, "Path")->asText(), "C:\\Spool\\");
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, kSettings, "MaxPacketSize")->asDword(), 2048u);
    EXPECT_FALSE(reg.queryValue(Root::CurrentUser, kSettings, "Gone").has_value());
    EXPECT_FALSE(reg.keyExists(Root::CurrentUser, "Software\\Old"));
    EXPECT_EQ(reg.queryValue(Root::ClassesRoot, ".pdf", "")->asText(), "QVDoc");
    // The HKEY_USERS key of the file is skipped with a line, and the import still succeeds.
    EXPECT_NE(run.err.find("regedit5_utf16le.reg:17:"), std::string::npos) << run.err;
}

// Registry files as other programs write them, imported and then read the way the
// client program (its settings store) and the driver read them.
TEST(SetQVRegkeyTest, FilesOtherToolsWriteComeInAsTheProgramsReadThem) {
    using namespace std::string_literals;
    // The first case expects Path to be HOME + "/spool/", so the variable inside its hex(2) value
    // has to expand to HOME; an unset HOME counts as empty.
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string key = "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\QVD\\Settings]\r\n";
    struct Setting {
        const char* name;
        std::string text;  // as the client reads it; "<none>" when absent
    };
    struct Case {
        const char* label;
        std::string bytes;
        int exitCode;
        std::vector<Setting> settings;
        // A case that sets neither value expects 1400 and 0, which are the values the driver is
        // expected to report when the file does not set them.
        uint32_t packetSize;        // as the driver reads "MaxPacketSize"
        uint32_t frequency;         // and "Frequency"
        std::string spoolPath;      // and "Path"; not checked when empty
        std::vector<std::string> says;  // on standard error
    };
    const std::vector<Case> cases = {
        {"Wine's regedit export: UTF-16LE, CRLF, hex(2) with a variable, hex(7), hex(b), hex(0), hex continued",
         test::readBytes(QV_REGISTRY_FIXTURES "/wine_regedit_export.reg"),
         0,
         {{"Path", home + "/spool/"}, {"MaxPacketSize", "2048"}, {"Frequency", "100"}, {"", "default"},
          {"Société", "é€ \"q\" \\ back"}, {"Multi", "a"}, {"Gone", "x"}},
         2048, 100, home + "/spool/", {}},
        {"REGEDIT4 in Windows-1252, hex(2) in ANSI",
         "REGEDIT4\r\n\r\n" + key + "\"Name\"=\"Soci\xe9t\xe9 \x80\"\r\n\"Path\"=hex(2):2f,73,72,76,2f,71,76,2f,00\r\n\r\n",
         0, {{"Name", "Société €"}, {"Path", "/srv/qv/"}}, 1400, 0, "/srv/qv/", {}},
        {"a NUL after the last value and no line break",
         header + key + "\"MaxPacketSize\"=dword:000004b0\0"s, 0, {{"MaxPacketSize", "1200"}}, 1200, 0, "", {}},
        {"UTF-16LE without byte-order mark", test::utf16le(header + key + "\"Frequency\"=dword:00000003\r\n"), 0,
         {{"Frequency", "3"}}, 1400, 3, "", {}},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + header + key + "\"Path\"=\"/srv/\xC3\xA9t\xC3\xA9/\"\r\n", 0,
         {{"Path", "/srv/été/"}}, 1400, 0, "/srv/été/", {}},
        {"comments, blank lines inside the key, deletions, the default value, a value given twice",
         header + "; written by hand\r\n[-HKEY_CURRENT_USER\\Software\\Old]\r\n\r\n" + key +
             "\r\n\"Gone\"=-\r\n@=-\r\n\"Frequency\"=dword:00000001 ; first try\r\n\r\n; the one that counts\r\n"
             "\"Frequency\"=dword:00000007\r\n",
         0, {{"Gone", "<none>"}, {"", "<none>"}, {"Frequency", "7"}}, 1400, 7, "", {}},
        {"key in other letter case, HKCU, numbers as text and as DWORD in capitals",
         header + "[hkey_current_user\\software\\vb and vba program settings\\qvd\\settings]\r\n"
                  "\"maxpacketsize\"=\"1200\"\r\n[HKCU\\Software\\VB and VBA Program Settings\\QVD\\Settings]\r\n"
                  "\"FREQUENCY\"=DWORD:0000000A\r\n",
         0, {{"MaxPacketSize", "1200"}}, 1200, 10, "", {}},
        {"very long lines",
         header + key + "\"Long\"=\"" + std::string(100000, 'x') + "\"\r\n\"Blob\"=hex:" +
             [] {
                 // "00" followed by 49999 ",ab" gives 50000 bytes written as one hex line of
                 // 149999 characters.
                 std::string b = "00";
                 for (int i = 0; i < 49999; ++i)
                     b += ",ab";
                 return b;
             }() +
             "\r\n\"MaxPacketSize\"=dword:00000600\r\n",
         0, {{"Long", std::string(100000, 'x')}}, 1536, 0, "", {}},
        {"lines in error among good ones",
         header + key + "\"MaxPacketSize\"=dword:00000500\r\n\"Bad\"=hex:zz,01\r\n\"Open\"=\"no end\r\n"
                        "\"Odd\"=hex(99):01,02\r\n[HKEY_CURRENT_USER\\Software\\Broken\r\n\"Lost\"=\"1\"\r\n" +
             key + "\"Frequency\"=dword:00000002\r\n",
         5, {{"Bad", "<none>"}, {"Open", "<none>"}, {"Odd", "\x01\x02"}, {"Lost", "<none>"}, {"Frequency", "2"}},
         1280, 2, "",
         {"errors.reg:5: ", "errors.reg:6: ", "errors.reg:8: ", "errors.reg:9: ",
          "4 lines could not be read and were left out; the rest was imported"}},
    };
    // Each case gets a fresh folder with Gone, a default value "old" and Software\Old seeded, so
    // the deletion case has something to delete and the other cases show that unrelated data
    // survives.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const HiveLocations where{dir / "cfg/quorvex/user.reg", dir / "etc/machine.reg", dir / "etc/config.reg"};
        HiveRegistry reg(where);
        ASSERT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Gone", "x"), true), kSuccess);
        ASSERT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("", "old"), true), kSuccess);
        ASSERT_EQ(reg.createKey(Root::CurrentUser, "Software\\Old"), kSuccess);
        // Every case file is named errors.reg, which is why the expected lines begin with
        // "errors.reg:" and a line number.
        test::writeBytes(dir / "errors.reg", c.bytes);

        const ToolRun run = runTool({"/REGFILE=" + (dir / "errors.reg")}, dir / "cfg", dir / "etc", dir);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // A case that expects no lines requires standard error to be empty, so any stray warning
        // fails it.
        if (c.says.empty()) {
            EXPECT_EQ(run.err, "");
        }
        for (const auto& line : c.says) {
            EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
        }

        // Both readers are built on reg after the run, so the checks go through the client's and
        // the driver's own settings types.
        const qv::Settings settings(reg);
        for (const auto& s : c.settings) {
            EXPECT_EQ(settings.GetSetting(qv::kApp, qv::kSectionSettings, s.name, "<none>"), s.text) << s.name;
        }
        RecordingLog log;
        const drv::DriverSettings driver(reg, log);
        EXPECT_EQ(driver.maxPacketSize(), c.packetSize);
        EXPECT_EQ(driver.frequency(), c.frequency);
        if (!c.spoolPath.empty()) {
            EXPECT_EQ(driver.spoolPath(), c.spoolPath);
        }
    }
}

// A user running the import of a file that also names machine keys: the machine hive
// refuses, the user's keys still come in, and the line says which part did not.
TEST(SetQVRegkeyTest, AHiveThatRefusesIsNamedAndTheOthersStillTakeTheirKeys) {
    TempDir dir;
    const HiveLocations where{dir / "cfg/quorvex/user.reg", dir / "etc/machine.reg", dir / "etc/config.reg"};
    HiveRegistry reg(where);
    ASSERT_EQ(reg.setValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", Value::text("InstallPath", "/opt/q"), true),
              kSuccess);
    // Taking write permission from everyone on machine.reg is what makes the machine hive refuse;
    // the user hive stays writable.
    std::filesystem::permissions(dir / "etc/machine.reg", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::others_read);
    test::writeBytes(dir / "both.reg",
                     "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvex\\Client]\r\n"
                     "\"InstallPath\"=\"/elsewhere\"\r\n\r\n[HKEY_CURRENT_USER\\" +
                         std::string(kSettings) + "]\r\n\"RDP\"=\"1\"\r\n");
    const ToolRun run = runTool({"/REGFILE=" + (dir / "both.reg")}, dir / "cfg", dir / "etc", dir);
    // The status is 4, the write-failed code, even though the user's key was written.
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find(dir / "etc/machine.reg"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the keys of HKEY_LOCAL_MACHINE in the file were not imported"), std::string::npos)
        << run.err;
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, kSettings, "RDP")->asText(), "1");
    // The machine value still holds its seeded /opt/q, so the refused hive was left as it was.
    EXPECT_EQ(reg.queryValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "InstallPath")->asText(), "/opt/q");
}

TEST(SetQVRegkeyTest, JoinsAPathWithSpacesThatArrivesInParts) {
    TempDir dir;
    std::filesystem::create_directories(dir / "My Files");
    std::filesystem::copy_file(QV_REGISTRY_FIXTURES "/regedit4_ansi.reg",
                               dir / "My Files/Quorvex defaults.reg");
    // The path is split at both spaces into three arguments, as an unquoted caller would pass it;
    // the program joins them with single spaces back into "My Files/Quorvex defaults.reg".
    const std::string folder = dir / "My";
    const ToolRun run =
        runTool({"/REGFILE=" + folder, "Files/Quorvex", "defaults.reg"}, dir / "cfg", dir / "etc", dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A new HiveRegistry opened after the run reads what the program wrote; the fixture's value
    // lies under HKEY_LOCAL_MACHINE, so it lands in etc/machine.reg.
    HiveRegistry reg({dir / "cfg/quorvex/user.reg", dir / "etc/machine.reg", dir / "etc/config.reg"});
    EXPECT_EQ(reg.queryValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "InstallPath")->asText(),
              "C:\\Programme\\Quorvex Société");
}

TEST(SetQVRegkeyTest, FailsWithALineWhenTheFileOrTheHivesLetItDown) {
    TempDir dir;
    test::writeBytes(dir / "noheader.reg", "[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=\"1\"\n");
    test::writeBytes(dir / "plainfile", "x");
    std::filesystem::create_directories(dir / "folder.reg");
    // Opening a FIFO for reading with no writer would block, so this case shows that the program
    // refuses it without waiting.
    ASSERT_EQ(::mkfifo((dir / "fifo.reg").c_str(), 0600), 0);  // nobody ever writes it
    test::writeBytes(dir / "huge.reg", "Windows Registry Editor Version 5.00\r\n");
    // One byte past 64 MiB (67108864 + 1 = 67108865). The header is present, so only the size
    // check can refuse the file.
    std::filesystem::resize_file(dir / "huge.reg", (64u << 20) + 1);
    const std::string fixture = QV_REGISTRY_FIXTURES "/regedit5_utf16le.reg";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string configHome;
        const char* says;
    };
    // In "hive not writable", configHome is a plain file, so no user hive can be created under it;
    // "unreadable file" names a folder, and its message comes from strerror.
    const std::vector<Case> cases = {
        {"missing file", {"/REGFILE=" + (dir / "absent.reg")}, dir / "cfg", "absent.reg"},
        {"unreadable file", {"/REGFILE=" + (dir / "folder.reg")}, dir / "cfg", "folder.reg"},
        {"a FIFO", {"/REGFILE=" + (dir / "fifo.reg")}, dir / "cfg", "fifo.reg: not a regular file"},
        {"a device", {"/REGFILE=/dev/zero"}, dir / "cfg", "/dev/zero: not a regular file"},
        {"too large for a hive", {"/REGFILE=" + (dir / "huge.reg")}, dir / "cfg", "huge.reg: larger than 64 MiB"},
        {"no header", {"/REGFILE=" + (dir / "noheader.reg")}, dir / "cfg", "not a registry file"},
        {"hive not writable", {"/REGFILE=" + fixture}, dir / "plainfile", "cannot write"},
        {"no argument", {}, dir / "cfg", "usage"},
        {"another option", {"/DOIT"}, dir / "cfg", "usage"},
        {"empty path", {"/REGFILE="}, dir / "cfg", "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = runTool(c.args, c.configHome, dir / "etc", dir);
        // Only a nonzero status is required here; the expected text is what tells the failures
        // apart.
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // None of the failures left a user hive behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "cfg/quorvex/user.reg"));
}

}  // namespace
}  // namespace qv::reg
