// What the dialog stores for the channel is what the real driver announces at the
// next channel open, and its log switch in module.ini is the one the driver follows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Client/core/AppState.h"
#include "Client/core/ModuleIni.h"
#include "Client/core/Settings.h"
#include "Client/options/core/OptDlgLogic.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/common/DriverFolders.h"

extern char** environ;

namespace qv::options {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One channel: vchost loads the driver with the module.ini, sends the file, and
// its standard output comes back.
std::string runChannel(const std::string& dir, const std::string& moduleIni, const std::string& file) {
    const std::string out = dir + "/vchost.out";
    std::vector<std::string> args = {QV_VCHOST_PATH, "--driver", QV_DRIVER_PATH, "--config", moduleIni, file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, QV_VCHOST_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return "";
    int status = 0;
    ::waitpid(pid, &status, 0);
    return slurp(out);
}

TEST(OptionsChannel, TheNextChannelAnnouncesTheChosenPacketSizeAndLatencyAndLogsWhenAsked) {
    qv::test::PrivateSessionBus bus;
    std::string err;
    ASSERT_TRUE(bus.start(&err)) << err;
    qv::test::DriverFolders f("qvoptchan");
    // A stand-in client program for the driver to start.
    const std::string client = f.dir + "/install/Quorvex.EXE";
    std::ofstream(client) << "#!/bin/sh\nexit 0\n";
    ::chmod(client.c_str(), 0755);
    const std::string iniPath = f.dir + "/module.ini";
    std::ofstream(iniPath) << "[ICA 3.0]\r\nVirtualDriver=Quorvex\r\n[Quorvex]\r\nDriverName=vdQuorvex6.dll\r\nLog=0\r\n";
    const std::string job = f.dir + "/job.ppf";
    std::ofstream(job) << std::string(5000, 'x');

    // Before: the driver's defaults, and no debug log.
    std::string before = runChannel(f.dir, iniPath, job);
    EXPECT_NE(before.find("\"announcement\":true,\"maxPacketSize\":1400,\"frequency\":0"), std::string::npos)
        << before;
    EXPECT_FALSE(std::filesystem::exists(f.dir + "/logs/VDQuorvexLogVC6.txt"));

    reg::HiveRegistry registry;
    Settings settings(registry);
    AppState state;
    const ModuleIni ini = ModuleIni::at(iniPath);
    OptDlgLogic::Dependencies deps;
    deps.settings = &settings;
    deps.state = &state;
    deps.moduleIni = &ini;
    OptDlgLogic logic(deps);
    logic.Form_Load();
    logic.chkBWThrottle_Click(true);
    logic.Spinner_Change(kLatency, "25");
    logic.Spinner_Change(kPacketSize, "1000");
    logic.controls().chkDebugICA_VC = true;
    ASSERT_TRUE(logic.TakeAction(5).close);
    ASSERT_TRUE(logic.notStored().empty());

    std::string after = runChannel(f.dir, iniPath, job);
    EXPECT_NE(after.find("\"announcement\":true,\"maxPacketSize\":1000,\"frequency\":25"), std::string::npos)
        << after;
    EXPECT_NE(after.find("\"failures\":0"), std::string::npos) << after;
    EXPECT_TRUE(std::filesystem::exists(f.dir + "/logs/VDQuorvexLogVC6.txt"));
    // The rest of module.ini is as it was.
    EXPECT_NE(slurp(iniPath).find("DriverName=vdQuorvex6.dll"), std::string::npos);
}

}  // namespace
}  // namespace qv::options
