// The unchanged driver inside a real RDP client: xfreerdp loads our add-in, which
// hosts vdQuorvex6.dll, and rdpsim (a server on libfreerdp-server) sends files on the
// channel "CTXQVRX" over loopback. Files of every size in every protocol version arrive
// byte for byte; a faulty server or a client that goes mid-transfer never makes a job,
// never writes outside the spool folder, and never makes xfreerdp crash or hang; a job
// with its settings file comes out of a private CUPS printer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <thread>

#include "Client/core/Settings.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "tests/e2e_rdp/RdpRig.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/common/ScopedEnv.h"
#include "tests/support/cups/CupsServer.h"

namespace {

using qv::test::RdpRig;
using qv::test::visibleNames;

bool writePattern(const std::string& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (uint64_t left = size; left > 0;) {
        auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, block.size()));
        out.write(block.data(), n);
        left -= static_cast<uint64_t>(n);
    }
    return static_cast<bool>(out);
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::file_size(a, ec) != std::filesystem::file_size(b, ec) || ec)
        return false;
    return qv::test::readAll(a) == qv::test::readAll(b);
}

// Still running at the deadline, or ended by a signal of a fault (a signal the test sent
// itself, SIGTERM, is the user ending the client).
bool crashedOrHung(int status) {
    if (status < 0)
        return true;
    if (status < qv::test::kSignalled)
        return false;
    const int signal = status - qv::test::kSignalled;
    return signal != SIGTERM;
}

class RdpE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = RdpRig::unavailable(); !why.empty())
            GTEST_SKIP() << why;
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvrdp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        home = tmpl;
        for (const char* sub : {"/config/quorvex", "/data", "/etc", "/tmp", "/logs", "/spool", "/files",
                                "/run", "/install", "/rig"})
            std::filesystem::create_directories(home + sub);
        ::chmod((home + "/run").c_str(), 0700);
        for (auto [k, v] : {std::pair{"XDG_CONFIG_HOME", "/config"},
                            {"XDG_DATA_HOME", "/data"},
                            {"XDG_RUNTIME_DIR", "/run"},
                            {"QUORVEX_SYSCONFDIR", "/etc"},
                            {"TEMP", "/tmp"},
                            {"LOGSCRIPT", "/logs/"},
                            {"HOME", ""}}) {
            env.emplace_back(k, home + v);
        }
        qv::reg::HiveRegistry registry;
        // No client program in the installation folder: the files stay in the spool folder.
        registry.setValue(qv::reg::Root::LocalMachine, qv::kMachineKey,
                          qv::reg::Value::text("InstallPath", home + "/install"), true);
        qv::Settings(registry).SaveSetting(qv::kApp, qv::kSectionSettings, "Path", home + "/spool/");
        rig = std::make_unique<RdpRig>(
            RdpRig::Paths{QV_BIN_DIR, QV_ADDIN_PATH, QV_ADDIN_DIR, QV_SANITIZER_RUNTIME}, home + "/rig");
        std::string error;
        ASSERT_TRUE(rig->start(&error)) << error;
    }
    void TearDown() override {
        rig.reset();
        env.clear();
        if (!home.empty())
            std::filesystem::remove_all(home);
    }
    std::string driverWords() const { return std::string("driver:") + QV_BIN_DIR + "/vdQuorvex6.dll"; }
    std::string file(const std::string& name, uint64_t size) {
        std::string path = home + "/files/" + name;
        EXPECT_TRUE(writePattern(path, size));
        return path;
    }

    std::string home;
    std::list<qv::test::ScopedEnv> env;
    std::unique_ptr<RdpRig> rig;
};

class RdpSizes : public RdpE2e, public ::testing::WithParamInterface<int> {};

// Version 2 goes over the dynamic channel, versions 1 and 3 over the static one.
TEST_P(RdpSizes, EverySizeArrivesByteForByte) {
    const int version = GetParam();
    std::vector<std::string> files;
    for (auto [name, size] : {std::pair{"empty.bin", 0ull},
                              {"one.bin", 1ull},
                              {"odd.bin", 2047ull},
                              {"mib.bin", 1ull << 20},
                              {"big.bin", 50ull << 20}})
        files.push_back(file(name, size));
    qv::test::PrivateSessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(&error)) << error;
    struct Seen {
        qv::bus::Message m;
        uint32_t w;
    };
    std::vector<Seen> seen;
    qv::bus::MessageListener listener([&](qv::bus::Message m, uint32_t w, int32_t) {
        seen.push_back({m, w});
    });
    ASSERT_TRUE(listener.open(&error)) << error;
    std::vector<std::string> args = {"--protocol", std::to_string(version)};
    if (version != 1)
        args.insert(args.end(), {"--packet", "65535"});
    args.insert(args.end(), files.begin(), files.end());
    auto run = rig->run(args, driverWords(), version == 2, std::chrono::seconds(150));
    EXPECT_EQ(run.server, 0) << run.serverOut << run.clientOut;
    EXPECT_FALSE(crashedOrHung(run.client)) << run.client << run.clientOut;
    for (const auto& f : files) {
        const std::string name = std::filesystem::path(f).filename();
        EXPECT_TRUE(sameFile(home + "/spool/" + name, f)) << name;
    }
    EXPECT_NE(run.serverOut.find("\"announcement\":true,\"max_packet\":1400"), std::string::npos)
        << run.serverOut;
}

INSTANTIATE_TEST_SUITE_P(Versions, RdpSizes, ::testing::Values(1, 2, 3),
                         [](const auto& p) { return "Version" + std::to_string(p.param); });

TEST_F(RdpE2e, BadServerInputOrALostClientNeverMakesAJob) {
    const std::string small = file("small.pdf", 3000), medium = file("medium.pdf", 100000),
                      large = file("large.pdf", 50ull << 20);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool dynamic;
        bool arrives;
        bool stopClient;  // the client is ended (SIGTERM) once the transfer is under way
    } cases[] = {
        {"garbage before the records", {"--garbage", "300", small}, false, true, false},
        {"every record split at every byte", {"--split", "1", small}, false, true, false},
        {"a 70000-byte message", {"--oversize", medium}, false, true, false},
        {"an unknown signature", {"--badsig", small}, false, true, false},
        {"garbage on the dynamic channel", {"--garbage", "300", "--protocol", "2", small}, true, true, false},
        {"the session closed mid-file", {"--cut-after", "20000", medium}, false, false, false},
        {"the client disconnected mid-transfer", {"--protocol", "1", large}, false, false, true},
    };
    const auto before = visibleNames(home);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto during = [&](pid_t client, pid_t) {
            if (!c.stopClient)
                return;
            // Under way: the driver has taken the begin record (its hidden file exists).
            for (int i = 0; i < 1200 && std::filesystem::is_empty(home + "/spool"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(client, SIGTERM);
        };
        auto run = rig->run(c.args, driverWords(), c.dynamic, std::chrono::seconds(90), during);
        EXPECT_FALSE(crashedOrHung(run.client)) << run.client << run.clientOut;
        const std::string name = std::filesystem::path(c.args.back()).filename();
        auto names = visibleNames(home + "/spool");
        if (c.arrives) {
            EXPECT_EQ(run.server, 0) << run.serverOut;
            ASSERT_EQ(names, std::vector<std::string>{name}) << run.serverOut << run.clientOut;
            EXPECT_TRUE(sameFile(home + "/spool/" + name, c.args.back()));
        } else {
            EXPECT_NE(run.server, 0) << run.serverOut;
            EXPECT_TRUE(names.empty()) << names.front();
        }
        EXPECT_EQ(visibleNames(home), before);  // nothing written beside the spool folder
        for (const auto& e : std::filesystem::directory_iterator(home + "/spool"))
            std::filesystem::remove(e.path());
    }
}

}  // namespace

namespace {

// The main job over RDP: the driver inside xfreerdp starts the real client, which prints
// the document with its settings file (two copies, two-sided) on a private CUPS printer;
// the server ends the session, and the client ends with the last channel.
TEST_F(RdpE2e, JobWithSettingsReachesThePrinterAndTheClientEnds) {
    using qv::testsupport::CupsServer;
    CupsServer cups;
    ASSERT_TRUE(cups.ok()) << cups.error();
    qv::test::PrivateSessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(&error)) << error;
    const std::string bin = QV_BIN_DIR;
    env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    {
        qv::reg::HiveRegistry registry;
        qv::Settings settings(registry);
        registry.setValue(qv::reg::Root::LocalMachine, qv::kMachineKey,
                          qv::reg::Value::text("InstallPath", bin), true);
        for (auto [name, value] : {std::pair{"RDPPath", bin + "/"}, {"SetProp", std::string("1")}, {"RDP", std::string("1")}})
            settings.SaveSetting(qv::kApp, qv::kSectionSettings, name, value);
        for (auto [name, value] : {std::pair{"View", "1"}, {"Action", "0"}, {"PrintCopyN", "0"}})
            settings.SaveSetting(qv::kApp, qv::kSectionViewer, name, value);
    }
    const std::string ppf = home + "/files/Report.ppf", pcf = home + "/files/Report.pcf";
    ASSERT_TRUE(qv::testsupport::writeTestPdf(ppf, 4));
    std::ofstream(pcf) << "[Print Info]\r\ndmFields=4352\r\ndmCopies=2\r\ndmDuplex=2\r\n";

    bool printed = false;
    auto run = rig->run({"--hold", "90", ppf, pcf}, driverWords(), false, std::chrono::seconds(120),
                        [&](pid_t, pid_t server) {
                            printed = cups.waitForOutputs(1, 60000);
                            ::kill(server, SIGTERM);  // the server ends the session
                        });
    ASSERT_TRUE(printed) << run.serverOut << run.clientOut;
    EXPECT_EQ(run.server, 0) << run.serverOut;
    EXPECT_FALSE(crashedOrHung(run.client)) << run.clientOut;
    auto ids = CupsServer::jobIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(CupsServer::waitForJobEnd(ids[0]), 9);
    auto attrs = CupsServer::jobAttributes(ids[0]);
    EXPECT_EQ(attrs["copies"], "2");
    EXPECT_EQ(attrs["sides"], "two-sided-long-edge");
    std::string output = qv::testsupport::readWholeFile(cups.outputs()[0]);
    EXPECT_EQ(CupsServer::countPages(CupsServer::pdfOf(output)), 8);  // two copies of four pages

    // The session's end closed the channel: the client ends and the job is gone.
    for (int i = 0; i < 400 && qv::test::clientRunsIn(home); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(qv::test::clientRunsIn(home));
    EXPECT_TRUE(visibleNames(home + "/spool").empty());
}

}  // namespace
