#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "driver/spool/ClientLink.h"
#include "driver/spool/DriverSettings.h"
#include "driver/spool/tests/SpoolFixture.h"
#include "platform/clock/TestClock.h"
#include "tests/support/bus/PrivateBus.h"

using namespace qv::drv;
using qv::bus::Message;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (bounded) until the file exists; the programs started here run detached.
bool appears(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ClientLinkTest : public SpoolFixture {
  protected:
    void SetUp() override {
        SpoolFixture::SetUp();
        std::string err;
        ASSERT_TRUE(bus.start(&err)) << err;
        settings = std::make_unique<DriverSettings>(*registry, log);
    }
    // A stand-in client program that records each start.
    void installClient() {
        const std::string path = install + "/Quorvex.EXE";
        std::ofstream(path) << "#!/bin/sh\necho started >> \"" << dir << "/client-starts.txt\"\n";
        ::chmod(path.c_str(), 0755);
    }
    bool vcClosePosted(const RecordingNotifier& n) const {
        for (const auto& p : n.posted)
            if (p == Posted{Message::VcClose, 0, 0})
                return true;
        return false;
    }
    qv::test::PrivateSessionBus bus;
    std::unique_ptr<DriverSettings> settings;
    qv::TestClock clock;
};

TEST_F(ClientLinkTest, LaunchStartsTheClientUnlessPassthrough) {
    RecordingNotifier n;
    {
        ClientLink link(*settings, n, clock, log);
        link.launchClient();  // no client installed yet
        EXPECT_TRUE(log.has("Problem running " + install + "/Quorvex.EXE"));
        EXPECT_TRUE(link.watcherRunning()) << "the channel works on";
    }
    log.lines.clear();
    set(qv::reg::Root::CurrentUser, kUserKey, qv::reg::Value::dword("Passthrough", 1));
    {
        ClientLink link(*settings, n, clock, log);
        link.launchClient();
        EXPECT_FALSE(log.has("Problem running")) << "with passthrough the client is not started";
        EXPECT_TRUE(link.watcherRunning());
    }
    set(qv::reg::Root::CurrentUser, kUserKey, qv::reg::Value::dword("Passthrough", 0));
    installClient();
    ClientLink link(*settings, n, clock, log);
    link.launchClient();
    EXPECT_TRUE(appears(dir + "/client-starts.txt"));
}

TEST_F(ClientLinkTest, UpdateRunClosesTheClientRunsTheUpdaterAndStartsTheClientAgain) {
    std::filesystem::copy_file(QV_TEST_UPDATER, install + "/Patchling.EXE");
    installClient();
    const std::string record = dir + "/updater-ran.txt";
    ::setenv("QV_UPDATER_RECORD", record.c_str(), 1);
    RecordingNotifier n;
    ClientLink link(*settings, n, clock, log);
    link.runUpdate();
    ::unsetenv("QV_UPDATER_RECORD");
    ASSERT_FALSE(n.posted.empty());
    EXPECT_EQ(n.posted.front(), (Posted{Message::VcClose, 0, 0}));
    EXPECT_EQ(readFile(record), "started in " + install + " with 0 arguments\n");
    EXPECT_FALSE(std::filesystem::exists(install + "/Patchling.EXE"))
        << "the updater is deleted after its run";
    EXPECT_EQ(clock.totalSleptMs(), 0u);
    EXPECT_TRUE(appears(dir + "/client-starts.txt"));
}

TEST_F(ClientLinkTest, UpdaterThatDoesNotStartIsTriedSixTimes) {
    installClient();
    RecordingNotifier n;
    ClientLink link(*settings, n, clock, log);
    link.runUpdate();
    EXPECT_EQ(clock.totalSleptMs(), 6u * 5000u);
    EXPECT_EQ(
        std::count_if(log.lines.begin(), log.lines.end(),
                      [](const std::string& l) { return l.find("Patchling.EXE") != std::string::npos; }),
        6);
    EXPECT_TRUE(appears(dir + "/client-starts.txt")) << "the client is started all the same";
}

TEST_F(ClientLinkTest, ClosingWhileAnotherConnectionLivesSendsNoClose) {
    installClient();
    RecordingNotifier first, second;
    ClientLink a(*settings, first, clock, log);
    ClientLink b(*settings, second, clock, log);
    a.launchClient();
    b.launchClient();
    a.closeHandshake();
    EXPECT_FALSE(a.watcherRunning());
    EXPECT_FALSE(vcClosePosted(first)) << "the other connection answered";
    b.closeHandshake();
    EXPECT_TRUE(vcClosePosted(second)) << "the last connection closes the client";
}

TEST(ClientLinkNoBusTest, WithoutASessionBusTheChannelWorksOn) {
    qv::test::NoSessionBus none;
    RecordingLog log;
    qv::reg::HiveRegistry registry(
        qv::reg::HiveLocations{"/nonexistent/u.reg", "/nonexistent/m.reg", "/nonexistent/c.reg"});
    DriverSettings settings(registry, log);
    qv::TestClock clock;
    RecordingNotifier n;
    ClientLink link(settings, n, clock, log);
    link.launchClient();
    EXPECT_TRUE(log.has("No session bus"));
    link.closeHandshake();
    EXPECT_TRUE(log.has("Close handshake skipped"));
}

}  // namespace
