// The main job end to end: the host simulator loads the real driver, which starts the
// real client; a document and its job settings file (two copies, two-sided) go through
// the channel and come out of a private CUPS server's printer with those options; the
// channel closes and the client ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Client/core/Settings.h"
#include "platform/registry/Registry.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/common/Spawn.h"
#include "tests/support/cups/CupsServer.h"

namespace {

using qv::testsupport::CupsServer;

TEST(PrintThroughChannel, JobWithSettingsReachesThePrinterAndTheClientEnds) {
    const std::string bin = std::filesystem::path(QUORVEX_EXE).parent_path();
    if (!std::filesystem::exists(bin + "/vchost") || !std::filesystem::exists(bin + "/vdQuorvex6.dll")) {
        GTEST_SKIP() << "vchost or the driver is not built";
    }
    CupsServer cups;
    ASSERT_TRUE(cups.ok()) << cups.error();
    qv::test::PrivateSessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(&error)) << error;

    const std::string home = cups.folder() + "/home-e2e";
    for (const char* sub :
         {"", "/config/quorvex", "/data", "/etc", "/tmp", "/logs", "/spool", "/files", "/run"}) {
        std::filesystem::create_directories(home + sub);
    }
    ::chmod((home + "/run").c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    ::setenv("QUORVEX_SYSCONFDIR", (home + "/etc").c_str(), 1);
    ::setenv("TEMP", (home + "/tmp").c_str(), 1);
    ::setenv("LOGSCRIPT", (home + "/logs/").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    {
        qv::reg::HiveRegistry registry;
        qv::Settings settings(registry);
        registry.setValue(qv::reg::Root::LocalMachine, qv::kMachineKey,
                          qv::reg::Value::text("InstallPath", bin), true);
        // Direct printing without the dialog, with the job's printer settings.
        for (auto [name, value] : {std::pair{"Path", (home + "/spool/")},
                                   {"RDPPath", bin + "/"},
                                   {"SetProp", std::string("1")},
                                   {"RDP", std::string("1")},
                                   {"Debug", std::string("1")}}) {
            settings.SaveSetting(qv::kApp, qv::kSectionSettings, name, value);
        }
        for (auto [name, value] : {std::pair{"View", "1"}, {"Action", "0"}, {"PrintCopyN", "0"}}) {
            settings.SaveSetting(qv::kApp, qv::kSectionViewer, name, value);
        }
    }
    const std::string ppf = home + "/files/Report.ppf", pcf = home + "/files/Report.pcf";
    ASSERT_TRUE(qv::testsupport::writeTestPdf(ppf, 4));
    std::ofstream(pcf) << "[Print Info]\r\ndmFields=4352\r\ndmCopies=2\r\ndmDuplex=2\r\n";

    // The channel stays open until the printer's output is there; the hold is only an
    // upper bound, SIGTERM ends it.
    pid_t host = qv::test::spawnLogged(
        {bin + "/vchost", "--driver", bin + "/vdQuorvex6.dll", "--hold", "90", ppf, pcf},
        home + "/vchost.out");
    ASSERT_GT(host, 0);
    qv::test::ChildGuard guard{host};
    ASSERT_TRUE(cups.waitForOutputs(1, 60000)) << qv::testsupport::readWholeFile(home + "/vchost.out");
    auto ids = CupsServer::jobIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(CupsServer::waitForJobEnd(ids[0]), 9);
    auto attrs = CupsServer::jobAttributes(ids[0]);
    EXPECT_EQ(attrs["copies"], "2");
    EXPECT_EQ(attrs["sides"], "two-sided-long-edge");
    std::string output = qv::testsupport::readWholeFile(cups.outputs()[0]);
    EXPECT_EQ(CupsServer::countPages(CupsServer::pdfOf(output)), 8);  // two copies of four pages
    auto pjl = CupsServer::pjlLines(output);
    EXPECT_NE(std::find(pjl.begin(), pjl.end(), "@PJL SET DUPLEX=ON"), pjl.end());

    // Ending the hold closes the channel; the client ends with it and the job is gone.
    guard.pid = -1;
    ASSERT_EQ(::kill(host, SIGTERM), 0);
    EXPECT_EQ(qv::test::waitForExit(host, std::chrono::seconds(30)), 0)
        << qv::testsupport::readWholeFile(home + "/vchost.out");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (qv::test::clientRunsIn(home) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(qv::test::clientRunsIn(home));
    EXPECT_TRUE(std::filesystem::is_empty(home + "/spool"));
}

}  // namespace
