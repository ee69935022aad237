// The client started by the real driver, loaded by the host simulator: jobs sent
// through the channel land in the private folder, the progress window follows a
// large transfer, and the close of the last connection ends the client.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Client/core/Settings.h"
#include "Client/core/startup/FolderOps.h"
#include "tests/e2e_client/ClientProcess.h"
#include "tests/support/bus/PrivateBus.h"

using namespace qv::test;

namespace {

// Process ids of the Quorvex.EXE of this build that run with the home's settings.
std::vector<pid_t> clientsOf(const TempHome& home) {
    std::vector<pid_t> pids;
    const std::string exe = std::filesystem::canonical(QUORVEX_EXE).string();
    const std::string marker = "QUORVEX_SYSCONFDIR=" + home.root + "/etc";
    DIR* proc = ::opendir("/proc");
    while (dirent* e = proc ? ::readdir(proc) : nullptr) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) {
            continue;
        }
        std::error_code ec;
        auto target = std::filesystem::read_symlink("/proc/" + std::string(e->d_name) + "/exe", ec);
        if (ec || target.string() != exe) {
            continue;
        }
        std::string environ = TempHome::read("/proc/" + std::string(e->d_name) + "/environ");
        for (size_t at = 0; at < environ.size();) {
            size_t end = environ.find('\0', at);
            if (environ.compare(at, (end == std::string::npos ? environ.size() : end) - at, marker) == 0) {
                pids.push_back(pid);
                break;
            }
            at = end == std::string::npos ? environ.size() : end + 1;
        }
    }
    if (proc) {
        ::closedir(proc);
    }
    return pids;
}

class DriverClient : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(VCHOST) || !std::filesystem::exists(DRIVER)) {
            GTEST_SKIP() << "vchost or the driver is not built";
        }
        std::string error;
        ASSERT_TRUE(bus.start(&error)) << error;
        std::filesystem::create_directories(home.root + "/logs");
        qv::reg::HiveRegistry registry(home.hives());
        qv::Settings settings(registry);
        registry.createKey(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client");
        registry.setValue(
            qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
            qv::reg::Value::text("InstallPath", std::filesystem::path(QUORVEX_EXE).parent_path().string()),
            true);
        settings.SaveSetting("QVD", "Settings", "Path", home.spool);
        settings.SaveSetting("QVD", "Settings", "RDPPath", home.root + "/rdp/");
        settings.SaveSetting("QVD", "Settings", "RDP", "1");  // no remote-display client here
        settings.SaveSetting("QVD", "Settings", "Debug", "1");
        // This suite follows intake and notifications: with the print option "View" 0 /
        // "Action" 0 dispatch leaves each claimed job in the private folder, where the
        // test finds it (printing has its own end-to-end suite).
        settings.SaveSetting("QVD", "Viewer", "View", "0");
        settings.SaveSetting("QVD", "Viewer", "Action", "0");
        env = homeEnvironment(home);
        files = home.root + "/files/";
        std::filesystem::create_directories(files);
    }
    void TearDown() override {
        for (pid_t pid : clientsOf(home)) {
            ::kill(pid, SIGKILL);
        }
    }
    std::string log() const {
        auto l = filesEndingWith(home.root + "/logs", ".log");
        return l.empty() ? std::string() : TempHome::read(home.root + "/logs/" + l.front());
    }
    bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }
    bool took(const std::string& base) const {
        auto has = [&](const std::string& ext) {
            for (const auto& n : filesEndingWith(home.privateFolder(), ext)) {
                if (n.rfind(base + " ", 0) == 0) {
                    return true;
                }
            }
            return false;
        };
        return has(".pdf") && has(".pcf");
    }
    void job(const std::string& base, size_t size) {
        std::ofstream(files + base + ".ppf", std::ios::binary) << "%PDF-1.4\n" << std::string(size - 9, 'x');
        std::ofstream(files + base + ".pcf") << "[Job]\r\nname=" << base << "\r\n";
    }
    bool send(Child& host, const std::string& base, double hold) {
        return host.start(VCHOST,
                          {"--driver", DRIVER, "--hold", std::to_string(hold), files + base + ".ppf",
                           files + base + ".pcf"},
                          env);
    }

    TempHome home;
    PrivateSessionBus bus;
    std::map<std::string, std::string> env;
    std::string files;
};

}  // namespace

TEST_F(DriverClient, ChannelStartsTheClientWhichTakesJobsAndEndsWithTheLastConnection) {
    job("small", 4096);
    job("big", 300000);
    Child first;
    ASSERT_TRUE(send(first, "small", 6));
    // Opening the channel started the client; it takes the first job.
    ASSERT_TRUE(eventually([this] { return took("small"); })) << log();
    ASSERT_EQ(clientsOf(home).size(), 1u);

    // A second connection sends a large job while the client listens.
    Child second;
    ASSERT_TRUE(send(second, "big", 0));
    EXPECT_EQ(second.waitFor(), std::optional<int>(0));
    ASSERT_TRUE(eventually([this] { return took("big"); })) << log();
    // The progress window came with the large transfer and went before its end.
    std::string text = log();
    auto shown = text.find("frmProg.Form_Load -- Visible = True");
    ASSERT_NE(shown, std::string::npos) << text;
    auto begin = text.find("WM_FILEBEGIN(...) wParam = 300000", shown);
    ASSERT_NE(begin, std::string::npos) << text;
    EXPECT_NE(text.find("mLngRounds = 19", begin), std::string::npos);
    auto gone = text.find("frmProg.Form_Unload", begin);
    ASSERT_NE(gone, std::string::npos);
    EXPECT_NE(text.find("WM_FILEEND(...)", gone), std::string::npos);
    // The first connection still lives, and with it the one client (the second
    // connection's start of the program ends at the single-instance lock).
    EXPECT_TRUE(eventually([this] { return clientsOf(home).size() == 1u; }));

    EXPECT_EQ(first.waitFor(std::chrono::seconds(30)), std::optional<int>(0));
    EXPECT_TRUE(eventually([this] { return clientsOf(home).empty(); }));
    EXPECT_TRUE(logged("frmMain.LookForPPF_Timer -- gbTERMINATE is true"));
}

// Six jobs arrive on a connection that then closes while the client cannot take
// them (here its private folder is unusable; the previewer or the options dialog
// open, or a print in progress, hold jobs back the same way). They wait in the
// spool folder, whole, when the client ends, and the next start takes them all: no
// job is deleted unprinted.
TEST_F(DriverClient, JobsWaitingWhenTheChannelClosesSurviveToTheNextStart) {
    const std::string blocked = home.root + "/elsewhere";
    std::filesystem::create_directories(blocked);
    std::filesystem::create_directory_symlink(blocked, home.temp + "058111");
    Child client;
    ASSERT_TRUE(client.start(QUORVEX_EXE, {}, env));
    ASSERT_TRUE(eventually([this] { return logged("Handler.ValidSpoolPathAccess"); }));
    std::vector<std::string> args{"--driver", DRIVER, "--hold", "0"};
    const std::vector<std::string> names{"j1", "j2", "j3", "j4", "j5", ".j6"};  // a name may start with "."
    for (const std::string& n : names) {
        job(n, 4096);
        args.push_back(files + n + ".ppf");
        args.push_back(files + n + ".pcf");
    }
    Child host;
    ASSERT_TRUE(host.start(VCHOST, args, env));
    EXPECT_EQ(host.waitFor(), std::optional<int>(0));
    // The close of the only connection ends the client.
    ASSERT_EQ(client.waitFor(std::chrono::seconds(30)), std::optional<int>(0)) << log();
    EXPECT_TRUE(logged("frmMain.LookForPPF_Timer -- gbTERMINATE is true"));
    auto waiting = filesEndingWith(home.spool, ".ppf");
    EXPECT_EQ(waiting.size(), names.size()) << log();
    for (const std::string& ppf : waiting) {
        EXPECT_EQ(TempHome::read(home.spool + ppf).size(), 4096u) << ppf;
        EXPECT_TRUE(TempHome::exists(home.spool + ppf.substr(0, ppf.size() - 4) + ".pcf")) << ppf;
    }

    std::filesystem::remove(home.temp + "058111");
    Child next;
    ASSERT_TRUE(next.start(QUORVEX_EXE, {}, env));
    EXPECT_TRUE(eventually([&] { return filesEndingWith(home.privateFolder(), ".pdf").size() == names.size(); }));
    EXPECT_TRUE(filesEndingWith(home.spool, ".ppf").empty());
    next.signal(SIGTERM);
    EXPECT_EQ(next.waitFor(), std::optional<int>(0));
}

// The host is killed in the middle of a large transfer: no end message comes. The
// client sees that nobody holds the partial file any more and ends the progress
// state; the next start removes the partial file, so the same name sent again
// keeps its name.
TEST_F(DriverClient, KilledHostEndsTheProgressAndItsPartialFileGoesAtTheNextStart) {
    Child client;
    ASSERT_TRUE(client.start(QUORVEX_EXE, {}, env));
    ASSERT_TRUE(eventually([this] { return logged("Handler.ValidSpoolPathAccess"); }));
    job("big", 16 << 20);
    Child host;
    // Small records keep the transfer going for a few seconds.
    ASSERT_TRUE(host.start(VCHOST, {"--driver", DRIVER, "--packet", "64", files + "big.ppf"}, env));
    ASSERT_TRUE(eventually([this] {
        auto parts = filesEndingWith(home.spool, ".qvpart");
        auto size = parts.empty() ? std::nullopt : qv::startup::FileSize(home.spool + parts.front());
        return size && *size > (256 << 10);
    })) << log();
    host.signal(SIGKILL);
    host.waitFor();
    ASSERT_TRUE(eventually([this] {
        return logged("the transfer in progress has no writer any more") && logged("WM_FILEEND(...)");
    })) << log();
    EXPECT_TRUE(client.running());
    EXPECT_EQ(filesEndingWith(home.spool, ".qvpart"), std::vector<std::string>{".big.ppf.qvpart"});
    client.signal(SIGTERM);
    ASSERT_EQ(client.waitFor(), std::optional<int>(0));

    // Files from before a start count as left-overs from a second back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Child next;
    ASSERT_TRUE(next.start(QUORVEX_EXE, {}, env));
    EXPECT_TRUE(eventually([this] { return filesEndingWith(home.spool, ".qvpart").empty(); }));
    job("big", 4096);
    Child again;  // holds the connection open, so the client stays while the test looks
    ASSERT_TRUE(send(again, "big", 30));
    EXPECT_TRUE(eventually([this] { return took("big"); })) << log();
    next.signal(SIGTERM);
    EXPECT_EQ(next.waitFor(), std::optional<int>(0));
    again.signal(SIGTERM);
    again.waitFor();
}
