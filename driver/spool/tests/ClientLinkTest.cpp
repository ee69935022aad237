/*
 * Tests ClientLink, which starts the client program, runs an updater and closes the client over a
 * private session bus, inside the installation folder that SpoolFixture builds. The client is a
 * shell script that appends a line to client-starts.txt on each start. The test updater named by
 * QV_TEST_UPDATER writes one line to the file that QV_UPDATER_RECORD names. Both run detached, so
 * the checks poll for those files with appears. A TestClock counts the sleeps the link asks for,
 * so retry pauses cost no real time and can still be checked. UpdateTest adds a machine signing
 * key and stages files the way the spool writer does.
 */
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "driver/spool/ClientLink.h"
#include "driver/spool/DriverSettings.h"
#include "driver/spool/tests/SpoolFixture.h"
#include "driver/spool/tests/UpdateSigning.h"
#include "platform/clock/TestClock.h"
#include "tests/support/bus/PrivateBus.h"

using namespace qv::drv;
using qv::bus::Message;

namespace {

// A missing file leaves the stream failed, so the range is empty and the result is an empty
// string, as the refused update cases rely on.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (bounded) until the file exists; the programs started here run detached.
bool appears(const std::string& path) {
    // 500 tries 10 ms apart bound the wait to about five seconds of real time, since the detached
    // programs don't run on the TestClock.
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ClientLinkTest : public SpoolFixture {
  protected:
    // The bus is started before any ClientLink exists, so the links the tests make find a session
    // bus. A failed start ends the test with the reason as its message.
    void SetUp() override {
        SpoolFixture::SetUp();
        std::string err;
        ASSERT_TRUE(bus.start(&err)) << err;
        settings = std::make_unique<DriverSettings>(*registry, log);
    }
    // A stand-in client program that records each start.
    void installClient() {
        // The install folder comes from the InstallPath that SpoolFixture stores, so the link
        // finds the script under the name it starts.
        const std::string path = install + "/Quorvex.EXE";
        // The script appends, so several starts leave several lines; the tests only ask whether
        // the file appears. The chmod to 0755 that follows makes it runnable.
        std::ofstream(path) << "#!/bin/sh\necho started >> \"" << dir << "/client-starts.txt\"\n";
        ::chmod(path.c_str(), 0755);
    }
    // True when any post to n, at any position, is VcClose with both parameters zero.
    bool vcClosePosted(const RecordingNotifier& n) const {
        for (const auto& p : n.posted)
            if (p == Posted{Message::VcClose, 0, 0})
                return true;
        return false;
    }
    // Started in SetUp; each test has a bus of its own.
    qv::test::PrivateSessionBus bus;
    std::unique_ptr<DriverSettings> settings;
    // Sleeps asked of this clock are added up in totalSleptMs rather than spent.
    qv::TestClock clock;
};

// Three rounds share one notifier. With no client installed, the failure is logged but the watcher
// keeps running. With the user's Passthrough at 1, nothing is started. With Passthrough back at 0
// and the script installed, the start shows up as client-starts.txt.
TEST_F(ClientLinkTest, LaunchStartsTheClientUnlessPassthrough) {
    RecordingNotifier n;
    {
        ClientLink link(*settings, n, clock, log);
        link.launchClient();  // no client installed yet
        EXPECT_TRUE(log.has("Problem running " + install + "/Quorvex.EXE"));
        EXPECT_TRUE(link.watcherRunning()) << "the channel works on";
    }
    // Cleared so the passthrough round's check for "Problem running" sees only its own lines.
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
    // The updater is placed as Patchling.EXE in the install folder, the name runUpdate starts.
    std::filesystem::copy_file(QV_TEST_UPDATER, install + "/Patchling.EXE");
    installClient();
    const std::string record = dir + "/updater-ran.txt";
    ::setenv("QV_UPDATER_RECORD", record.c_str(), 1);
    RecordingNotifier n;
    ClientLink link(*settings, n, clock, log);
    link.runUpdate();
    ::unsetenv("QV_UPDATER_RECORD");
    ASSERT_FALSE(n.posted.empty());
    // VcClose is the first post: the client is asked to close before the updater runs.
    EXPECT_EQ(n.posted.front(), (Posted{Message::VcClose, 0, 0}));
    EXPECT_EQ(readFile(record), "started in " + install + " with 0 arguments\n");
    EXPECT_FALSE(std::filesystem::exists(install + "/Patchling.EXE"))
        << "the updater is deleted after its run";
    // Zero slept milliseconds means the first start worked and no retry pause was taken.
    EXPECT_EQ(clock.totalSleptMs(), 0u);
    EXPECT_TRUE(appears(dir + "/client-starts.txt"));
}

// No Patchling.EXE is installed here, so every start fails. The clock shows six pauses of 5000 ms,
// 30000 ms in all, and the log holds six lines naming the updater.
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

// Both links launch the client. Closing a while b still lives stops a's watcher and posts no
// VcClose to a's notifier. Closing b, the last connection, posts VcClose.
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

class ClientLinkNoBusTest : public SpoolFixture {};

TEST_F(ClientLinkNoBusTest, WithoutASessionBusTheChannelWorksOn) {
    // While none lives, the link finds no session bus. launchClient and closeHandshake each log
    // that and return instead of failing the channel.
    qv::test::NoSessionBus none;
    DriverSettings settings(*registry, log);
    qv::TestClock clock;
    RecordingNotifier n;
    ClientLink link(settings, n, clock, log);
    link.launchClient();
    EXPECT_TRUE(log.has("No session bus"));
    link.closeHandshake();
    EXPECT_TRUE(log.has("Close handshake skipped"));
}

// An updater that ignores SIGCHLD's host still runs once: its start is not lost
// because the kernel reaped it.
TEST_F(ClientLinkTest, UpdaterOfAHostThatIgnoresSigchldRunsOnce) {
    std::filesystem::copy_file(QV_TEST_UPDATER, install + "/Patchling.EXE");
    installClient();
    const std::string record = dir + "/updater-ran.txt";
    ::setenv("QV_UPDATER_RECORD", record.c_str(), 1);
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    // With SIGCHLD ignored, POSIX has exited children reaped at once and their status can't be
    // collected. The record's single line and zero slept milliseconds show that this isn't taken
    // for a failed start and retried.
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
    RecordingNotifier n;
    {
        ClientLink link(*settings, n, clock, log);
        link.runUpdate();
    }
    ::sigaction(SIGCHLD, &old, nullptr);
    ::unsetenv("QV_UPDATER_RECORD");
    EXPECT_EQ(readFile(record), "started in " + install + " with 0 arguments\n");
    EXPECT_EQ(clock.totalSleptMs(), 0u);
}

class UpdateTest : public ClientLinkTest {
  protected:
    // The machine key's public PEM is written with mode 0644, updates are allowed machine-wide and
    // UpdateKey names that file. Then the client and an old updater are installed, whose text the
    // refused cases expect to find unchanged.
    void SetUp() override {
        ClientLinkTest::SetUp();
        keyFile = dir + "/update-key.pem";
        std::ofstream(keyFile) << machineKey.publicPem();
        ::chmod(keyFile.c_str(), 0644);
        set(qv::reg::Root::LocalMachine, kClientKey, qv::reg::Value::dword("AllowUpdates", 1));
        set(qv::reg::Root::LocalMachine, kClientKey, qv::reg::Value::text("UpdateKey", keyFile));
        installClient();
        std::ofstream(install + "/Patchling.EXE") << "the old updater";
    }
    // Stages a file the way the spool writer does and returns its hidden path.
    std::string stage(const std::string& name, const std::string& content) {
        // The name looks like install/.Patchling.EXE.qvupdate-1. The counter keeps each staged
        // name distinct within one test, and mode 0600 matches the private files the writer makes.
        const std::string path = install + "/." + name + ".qvupdate-" + std::to_string(++staged);
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), 0600);
        return path;
    }
    // The test updater's bytes, the content that the cases sign.
    std::string updater() const {
        std::ifstream in(QV_TEST_UPDATER, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    qv::test::SigningKey machineKey;
    std::string keyFile;
    int staged = 0;
};

// Only a file whose detached signature was made with the key the machine names is
// renamed over the installed one and run; anything else leaves the old file, runs
// nothing and leaves no staged file behind.
TEST_F(UpdateTest, OnlyAFileSignedWithTheMachinesKeyIsInstalledAndRun) {
    qv::test::SigningKey otherKey;
    qv::test::SigningKey rsaKey("RSA");
    const std::string good = updater();
    // signatureFirst sets the order in which the file and its signature reach updateReceived.
    // prepare changes the key setup after the loop has reset it. installed is the outcome
    // expected.
    struct Case {
        const char* what;
        std::string signature;
        bool signatureFirst;
        std::function<void()> prepare;
        bool installed;
    };
    // "key others can change" makes the key file world-writable (0666), and such a key is refused
    // like a missing one. "signed with RSA" swaps in an RSA public key and is accepted, so the key
    // type isn't fixed.
    const std::vector<Case> cases = {
        {"signed, signature first", machineKey.sign(good), true, [] {}, true},
        {"signed, file first", machineKey.sign(good), false, [] {}, true},
        {"signed with RSA", rsaKey.sign(good), true,
         [&] { std::ofstream(keyFile) << rsaKey.publicPem(); }, true},
        {"signed by another key", otherKey.sign(good), true, [] {}, false},
        {"signature of other bytes", machineKey.sign(good + "x"), false, [] {}, false},
        {"empty signature", "", true, [] {}, false},
        {"no key named", machineKey.sign(good), true,
         [&] { set(qv::reg::Root::LocalMachine, kClientKey, qv::reg::Value::text("UpdateKey", "")); }, false},
        {"key others can change", machineKey.sign(good), true, [&] { ::chmod(keyFile.c_str(), 0666); },
         false},
        {"key file missing", machineKey.sign(good), true, [&] { ::unlink(keyFile.c_str()); }, false},
    };
    const std::string record = dir + "/updater-ran.txt";
    ::setenv("QV_UPDATER_RECORD", record.c_str(), 1);
    for (const Case& c : cases) {
        // Each round first restores the key file, its mode, UpdateKey and the old updater, since
        // an earlier prepare may have deleted or altered them and an installed case deletes
        // Patchling.EXE.
        std::ofstream(keyFile, std::ios::trunc) << machineKey.publicPem();
        ::chmod(keyFile.c_str(), 0644);
        set(qv::reg::Root::LocalMachine, kClientKey, qv::reg::Value::text("UpdateKey", keyFile));
        std::ofstream(install + "/Patchling.EXE", std::ios::trunc) << "the old updater";
        std::filesystem::remove(record);
        log.lines.clear();
        c.prepare();
        RecordingNotifier n;
        {
            ClientLink link(*settings, n, clock, log);
            // Gives a closing link up to 30 seconds for a running update, enough for the test
            // updater to finish inside the block.
            link.setUpdateCloseWait(std::chrono::seconds(30));
            const std::string file = stage("Patchling.EXE", good);
            const std::string sig = stage("Patchling.EXE.sig", c.signature);
            if (c.signatureFirst) {
                link.updateReceived("Patchling.EXE.sig", sig, install + "/Patchling.EXE.sig");
                link.updateReceived("Patchling.EXE", file, install + "/Patchling.EXE");
            } else {
                link.updateReceived("Patchling.EXE", file, install + "/Patchling.EXE");
                link.updateReceived("Patchling.EXE.sig", sig, install + "/Patchling.EXE.sig");
            }
            // Waits before the block ends, so the record and the deletion are checked only after
            // the updater has run.
            link.waitForUpdate();
        }
        if (c.installed) {
            EXPECT_EQ(readFile(record), "started in " + install + " with 0 arguments\n") << c.what;
            EXPECT_FALSE(std::filesystem::exists(install + "/Patchling.EXE")) << c.what << ": run, then deleted";
            EXPECT_FALSE(n.posted.empty()) << c.what << ": the client is closed first";
        } else {
            EXPECT_FALSE(std::filesystem::exists(record)) << c.what;
            EXPECT_EQ(readFile(install + "/Patchling.EXE"), "the old updater") << c.what;
            EXPECT_TRUE(log.has("Update file Patchling.EXE refused")) << c.what;
            EXPECT_TRUE(n.posted.empty()) << c.what << ": the client is left alone";
        }
        // Nothing staged stays behind, whatever the outcome.
        for (const auto& name : listing(install))
            EXPECT_EQ(name.find(".qvupdate-"), std::string::npos) << c.what << ": " << name;
    }
    ::unsetenv("QV_UPDATER_RECORD");
}

// Only the file arrives, never its signature. When the link is destroyed, the staged file is
// removed and logged. The listing then holds just the two installed files, and the old updater
// keeps its text.
TEST_F(UpdateTest, AFileWhoseSignatureNeverComesIsRemovedAtClose) {
    RecordingNotifier n;
    {
        ClientLink link(*settings, n, clock, log);
        link.updateReceived("Patchling.EXE", stage("Patchling.EXE", updater()), install + "/Patchling.EXE");
    }
    EXPECT_TRUE(log.has("Update file Patchling.EXE removed: its signature never came"));
    EXPECT_EQ(listing(install), (std::vector<std::string>{"Patchling.EXE", "Quorvex.EXE"}));
    EXPECT_EQ(readFile(install + "/Patchling.EXE"), "the old updater");
}

// A closing host waits for a running update only a bounded time; the update goes on
// without it, to the restart of the client.
TEST_F(UpdateTest, ClosingHostDoesNotWaitForAHungUpdater) {
    // The script polls every 20 ms for a file named go, then writes ran. It is signed with the
    // machine key below, so it is accepted and run.
    const std::string script =
        "#!/bin/sh\nwhile [ ! -e \"" + dir + "/go\" ]; do sleep 0.02; done\necho ran > \"" + dir + "/ran\"\n";
    RecordingNotifier n;
    {
        ClientLink link(*settings, n, clock, log);
        // A closing link waits only 100 ms for the running update.
        link.setUpdateCloseWait(std::chrono::milliseconds(100));
        link.updateReceived("Patchling.EXE", stage("Patchling.EXE", script), install + "/Patchling.EXE");
        link.updateReceived("Patchling.EXE.sig", stage("Patchling.EXE.sig", machineKey.sign(script)),
                            install + "/Patchling.EXE.sig");
        // This close and the end of the block return after the bounded wait, while the updater is
        // still blocked.
        link.closeHandshake();
    }  // an unbounded wait never returns here: the updater waits for "go"
    EXPECT_TRUE(log.has("The update goes on without the host"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/ran"));
    // Creating go releases the updater. The checks that follow show that its run and the client's
    // restart happen after the link is gone.
    std::ofstream(dir + "/go") << "";
    EXPECT_TRUE(appears(dir + "/ran"));
    EXPECT_TRUE(appears(dir + "/client-starts.txt")) << "the update ends with the client's start";
}

}  // namespace
