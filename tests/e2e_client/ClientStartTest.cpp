// The client program started for real: single instance, clean-up of left-overs,
// job intake, and the close request of another program.
#include <gtest/gtest.h>

#include "Client/core/Settings.h"
#include "tests/e2e_client/ClientProcess.h"
#include "tests/support/bus/PrivateBus.h"

using namespace qv::test;

namespace {

class ClientStart : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(bus.start(&error)) << error;
        std::filesystem::create_directories(home.root + "/logs");
        qv::reg::HiveRegistry registry(home.hives());
        qv::Settings settings(registry);
        settings.SaveSetting("QVD", "Settings", "Path", home.spool);
        settings.SaveSetting("QVD", "Settings", "RDPPath", home.root + "/rdp/");
        settings.SaveSetting("QVD", "Settings", "RDP", "1");  // no remote-display client here
        settings.SaveSetting("QVD", "Settings", "Debug", "1");
        env = homeEnvironment(home);
    }
    std::vector<std::string> logs() const { return filesEndingWith(home.root + "/logs", ".log"); }
    std::string log() const {
        auto l = logs();
        return l.empty() ? std::string() : TempHome::read(home.root + "/logs/" + l.front());
    }
    bool started() {
        return eventually([this] { return log().find("Handler.ValidSpoolPathAccess") != std::string::npos; });
    }
    std::vector<std::string> taken() const { return filesEndingWith(home.privateFolder(), ".pdf"); }

    TempHome home;
    PrivateSessionBus bus;
    std::map<std::string, std::string> env;
};

}  // namespace

TEST_F(ClientStart, SecondInstanceEndsSilentlyAndTheFirstKeepsWorking) {
    Child first;
    ASSERT_TRUE(first.start(QUORVEX_EXE, {}, env));
    ASSERT_TRUE(started());

    Child second;
    ASSERT_TRUE(second.start(QUORVEX_EXE, {}, env));
    EXPECT_EQ(second.waitFor(), std::optional<int>(0));
    EXPECT_EQ(logs().size(), 1u);  // the second wrote no log

    EXPECT_TRUE(first.running());
    TempHome::write(home.spool + "job.ppf", 4096);
    TempHome::write(home.spool + "job.pcf", 20);
    ASSERT_TRUE(eventually([this] { return taken().size() == 1; }));
    EXPECT_EQ(taken().front().rfind("job ", 0), 0u);
    EXPECT_EQ(filesEndingWith(home.privateFolder(), ".pcf").size(), 1u);

    first.signal(SIGTERM);  // another program asks the client to close
    EXPECT_EQ(first.waitFor(), std::optional<int>(0));
    EXPECT_NE(log().find("frmMain.LookForPPF_Timer -- gbTERMINATE is true"), std::string::npos);
    EXPECT_TRUE(taken().empty());  // the clean-up at Exit

    Child third;  // the lock went with the first
    ASSERT_TRUE(third.start(QUORVEX_EXE, {}, env));
    EXPECT_TRUE(eventually([this] { return logs().size() == 2; }));
    third.signal(SIGTERM);
    EXPECT_EQ(third.waitFor(), std::optional<int>(0));
}

// At start-up the private folder's left-overs go, but a job that waits in the
// spool folder from before (the last run ended while it waited) is taken like
// one that arrives while the program starts; a settings file without its
// document and a partial file of a killed host are removed.
TEST_F(ClientStart, StartRemovesLeftOversAndTakesJobsThatWaitedForIt) {
    // Intake alone: each taken job stays in the private folder (print option
    // "View" 0, "Action" 0), where the test finds it.
    {
        qv::reg::HiveRegistry registry(home.hives());
        qv::Settings settings(registry);
        settings.SaveSetting("QVD", "Viewer", "View", "0");
        settings.SaveSetting("QVD", "Viewer", "Action", "0");
    }
    std::string priv = home.privateFolder();
    std::filesystem::create_directories(priv);
    ::chmod(priv.c_str(), 0700);
    TempHome::write(priv + "old.pdf", 4096, 3600);
    TempHome::write(priv + "old.pcf", 20, 3600);
    TempHome::write(home.spool + "waiting.ppf", 4096, 3600);
    TempHome::write(home.spool + "waiting.pcf", 20, 3600);
    TempHome::write(home.spool + "orphan.pcf", 20, 3600);
    TempHome::write(home.spool + ".big.ppf.qvpart", 4096, 3600);
    TempHome::write(home.spool + "kept.pdf", 4096, 3600);
    Child client;
    ASSERT_TRUE(client.start(QUORVEX_EXE, {}, env));
    // The driver writes a job as soon as the channel is open, while the client starts.
    TempHome::write(home.spool + "fresh.ppf", 4096);
    TempHome::write(home.spool + "fresh.pcf", 20);
    ASSERT_TRUE(eventually([this] { return taken().size() == 2; })) << log();
    EXPECT_EQ(taken().front().rfind("fresh ", 0), 0u);
    EXPECT_EQ(taken().back().rfind("waiting ", 0), 0u);
    EXPECT_FALSE(TempHome::exists(priv + "old.pdf"));
    EXPECT_FALSE(TempHome::exists(priv + "old.pcf"));
    EXPECT_FALSE(TempHome::exists(home.spool + "orphan.pcf"));
    EXPECT_FALSE(TempHome::exists(home.spool + ".big.ppf.qvpart"));
    EXPECT_TRUE(TempHome::exists(home.spool + "kept.pdf"));
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitFor(), std::optional<int>(0)) << log();
}

TEST_F(ClientStart, UnusableSpoolFolderIsReportedAndPickedUpOnceItExists) {
    qv::reg::HiveRegistry registry(home.hives());
    qv::Settings settings(registry);
    std::string later = home.root + "/later/";
    settings.SaveSetting("QVD", "Settings", "Path", later);
    Child client;
    ASSERT_TRUE(client.start(QUORVEX_EXE, {}, env));
    ASSERT_TRUE(started());
    EXPECT_NE(log().find("ERROR - Unable to access local spool location"), std::string::npos);
    std::filesystem::create_directories(later);
    TempHome::write(later + "job.pcf", 20);
    TempHome::write(later + "job.ppf", 4096);
    EXPECT_TRUE(eventually([this] { return taken().size() == 1; }));
    EXPECT_TRUE(client.running());
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitFor(), std::optional<int>(0));
}
