// SetQVRegkey run as the set-up program runs it: the built program, its own hives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "platform/registry/Registry.h"
#include "platform/registry/tests/TestSupport.h"

extern char** environ;

namespace qv::reg {
namespace {

using test::TempDir;

constexpr const char* kSettings = "Software\\VB and VBA Program Settings\\QVD\\Settings";

struct ToolRun {
    int exitCode = -1;
    std::string err;
};

// Runs the program with the given arguments and the hives pointed at configHome/sysconf.
ToolRun runTool(const std::vector<std::string>& args, const std::string& configHome,
                const std::string& sysconf, const TempDir& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("QUORVEX_SYSCONFDIR=")) {
            env.emplace_back(entry);
        }
    }
    env.push_back("XDG_CONFIG_HOME=" + configHome);
    env.push_back("QUORVEX_SYSCONFDIR=" + sysconf);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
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
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = test::readBytes(errPath);
    return run;
}

TEST(SetQVRegkeyTest, ImportsARegeditFileIntoTheHives) {
    TempDir dir;
    const HiveLocations where{dir / "cfg/quorvex/user.reg", dir / "etc/machine.reg", dir / "etc/config.reg"};
    HiveRegistry reg(where);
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

TEST(SetQVRegkeyTest, JoinsAPathWithSpacesThatArrivesInParts) {
    TempDir dir;
    std::filesystem::create_directories(dir / "My Files");
    std::filesystem::copy_file(QV_REGISTRY_FIXTURES "/regedit4_ansi.reg",
                               dir / "My Files/Quorvex defaults.reg");
    const std::string folder = dir / "My";
    const ToolRun run =
        runTool({"/REGFILE=" + folder, "Files/Quorvex", "defaults.reg"}, dir / "cfg", dir / "etc", dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    HiveRegistry reg({dir / "cfg/quorvex/user.reg", dir / "etc/machine.reg", dir / "etc/config.reg"});
    EXPECT_EQ(reg.queryValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "InstallPath")->asText(),
              "C:\\Programme\\Quorvex Société");
}

TEST(SetQVRegkeyTest, FailsWithALineWhenTheFileOrTheHivesLetItDown) {
    TempDir dir;
    test::writeBytes(dir / "noheader.reg", "[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=\"1\"\n");
    test::writeBytes(dir / "plainfile", "x");
    std::filesystem::create_directories(dir / "folder.reg");
    const std::string fixture = QV_REGISTRY_FIXTURES "/regedit5_utf16le.reg";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string configHome;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"missing file", {"/REGFILE=" + (dir / "absent.reg")}, dir / "cfg", "absent.reg"},
        {"unreadable file", {"/REGFILE=" + (dir / "folder.reg")}, dir / "cfg", "folder.reg"},
        {"no header", {"/REGFILE=" + (dir / "noheader.reg")}, dir / "cfg", "not a registry file"},
        {"hive not writable", {"/REGFILE=" + fixture}, dir / "plainfile", "cannot write"},
        {"no argument", {}, dir / "cfg", "usage"},
        {"another option", {"/DOIT"}, dir / "cfg", "usage"},
        {"empty path", {"/REGFILE="}, dir / "cfg", "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun run = runTool(c.args, c.configHome, dir / "etc", dir);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // None of the failures left a user hive behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "cfg/quorvex/user.reg"));
}

}  // namespace
}  // namespace qv::reg
