// The driver library as the host engine sees it: loaded by the host simulator's
// engine, called through its entry table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <system_error>

#include "driver/entry/Guard.h"
#include "driver/protocol/Wire.h"
#include "host/core/HostCore.h"
#include "host/server/ServerSim.h"
#include "platform/registry/Registry.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/common/DriverFolders.h"

using namespace qv::drv::wire;

namespace {


// Each test gets its own folders; the paths below use their install, logs and spool subfolders.
class EntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folders = std::make_unique<qv::test::DriverFolders>("qventry");
        dir = folders->dir;
    }
    void TearDown() override {
        // The host goes first so the library is unloaded before its folders are removed.
        host.reset();
        folders.reset();
    }
    void setUser(const qv::reg::Value& v) {
        qv::reg::HiveRegistry reg;
        reg.setValue(qv::reg::Root::CurrentUser, "Software\\VB and VBA Program Settings\\QVD\\Settings", v,
                     true);
    }
    qv::host::HostCore& load(const std::string& ini = "", uint16_t maxWrite = 2048) {
        host = std::make_unique<qv::host::HostCore>();
        std::string error;
        // Loads the driver library with the given maximum write size and module configuration;
        // later checks expect the host to assign channel 5.
        EXPECT_TRUE(host->load({QV_DRIVER_PATH, maxWrite, ini, 5}, &error)) << error;
        return *host;
    }
    std::string moduleIni(const std::string& body) {
        std::string path = dir + "/module.ini";
        std::ofstream(path) << body;
        return path;
    }
    std::unique_ptr<qv::test::DriverFolders> folders;
    std::string dir;
    qv::test::NoSessionBus noBus;
    std::unique_ptr<qv::host::HostCore> host;
};

TEST_F(EntryTest, LoadFillsTheLinkAndUnloadClearsIt) {
    auto& h = load();
    EXPECT_EQ(h.link().procedureCount, 8);
    ASSERT_NE(h.link().procedures, nullptr);
    ASSERT_NE(h.link().dataArea, nullptr);
    // Load zeroes the 16-byte data area it hands out.
    EXPECT_EQ(std::memcmp(h.link().dataArea, std::array<uint8_t, 16>{}.data(), 16), 0);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_NE(h.link().procedures[slot], nullptr) << slot;
    h.unload();
    EXPECT_EQ(h.link().procedureCount, 0);
    EXPECT_EQ(h.link().procedures, nullptr);
    EXPECT_EQ(h.link().dataArea, nullptr);
}

TEST_F(EntryTest, OpenAsksForTheCallTablesAndOpensTheChannel) {
    auto& h = load();
    ASSERT_EQ(h.open(), 0);
    const std::vector<std::string> expected = {
        "CTXMEM", "CTXMODULE", "CTXCLIB", "CTXMOUSE",      "CTXTMR",  "CTXLOG",  "CTXMEMINI", "CTXKBD",
        "CTXOS",  "CTXWND",    "CTXENG",  "VP.LIB.SUBLST", "CTXFILE", "CTXPATH", "CTXGRAPH",  "CTXSCA"};
    EXPECT_EQ(h.tablesAsked(), expected);
    // Channel 5 gives mask 1 << 5.
    EXPECT_EQ(h.driverObject().channelMask, 1u << 5);
    EXPECT_EQ(h.lastOpenSize(), 24);
    EXPECT_EQ(h.setInformation(), 0);
    // 21 is QV_STATUS_NO_DATA.
    EXPECT_EQ(h.poll(), 21) << "nothing to send after open";
    EXPECT_EQ(h.close(), 0);
}

TEST_F(EntryTest, InfoFillsTheAnnouncementBlock) {
    setUser(qv::reg::Value::dword("MaxPacketSize", 4000));
    setUser(qv::reg::Value::dword("Frequency", 25));
    std::ofstream(dir + "/install/Quorvex.EXE") << "#!/bin/sh\n# QVFILEVERSION=6.1.2.3" << '\0' << "\n";
    auto& h = load();
    ASSERT_EQ(h.open(), 0);
    std::vector<uint8_t> block;
    uint16_t reported = 0;
    // 309 is one byte short of the 310-byte announcement: 1004, with the needed size reported.
    EXPECT_EQ(h.info(309, nullptr, &reported), 1004);
    EXPECT_EQ(reported, 310);
    ASSERT_EQ(h.info(310, &block, &reported), 0);
    EXPECT_EQ(reported, 310);
    EXPECT_EQ(get16(&block[0]), 310);
    EXPECT_EQ(get32(&block[36]), 1u << 5);
    EXPECT_EQ(get16(&block[48]), 4000);
    EXPECT_EQ(get16(&block[52]), 25);
    EXPECT_EQ(get32(&block[54]), (6u << 16) | 1);
    EXPECT_EQ(get32(&block[58]), (2u << 16) | 3);
    // Without a version record the version stays zero.
    std::ofstream(dir + "/install/Quorvex.EXE") << "#!/bin/sh\n";
    // A larger buffer still reports the 310 bytes filled.
    ASSERT_EQ(h.info(400, &block, &reported), 0);
    EXPECT_EQ(reported, 310);
    EXPECT_EQ(get32(&block[54]), 0u);
    EXPECT_EQ(get32(&block[58]), 0u);
    h.close();
}

TEST_F(EntryTest, QueryInformationAnswersTheLastErrorQuery) {
    auto& h = load();
    ASSERT_EQ(h.open(), 0);
    std::vector<uint8_t> out;
    uint16_t size = 0;
    // 259 is one byte short of the 260-byte last-error block.
    EXPECT_EQ(h.query(0, 259, &out, &size), 1004);
    ASSERT_EQ(h.query(0, 260, &out, &size), 0);
    ASSERT_EQ(out.size(), 260u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 260) << "last error 0 and an empty text";
    // Class 5 is not the last-error query: it succeeds with size 16.
    EXPECT_EQ(h.query(5, 8, &out, &size), 0);
    EXPECT_EQ(size, 16);
    h.close();
}

TEST_F(EntryTest, DebugLogFollowsTheEngineConfiguration) {
    struct Case {
        std::string ini;
        std::vector<std::string> logs;
    };
    // No configuration, log=0 or a missing key gives no log file. The logs folder is kept across
    // cases, so the last case lists both the earlier file and its own numbered one; it also shows
    // the section and key matched regardless of case.
    const Case cases[] = {
        {"", {}},
        {"[Quorvex]\nlog=0\n", {}},
        {"[Quorvex]\nother=1\n", {}},
        {"[Quorvex]\nlog=1\n", {"VDQuorvexLogVC6.txt"}},
        {"[quorvex]\nLOG=2\n", {"VDQuorvexLogVC6.txt", "VDQuorvexLogVC61.txt"}},
    };
    for (const auto& c : cases) {
        auto& h = load(c.ini.empty() ? "" : moduleIni(c.ini));
        ASSERT_EQ(h.open(), 0);
        h.close();
        host.reset();
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/logs"))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.logs) << c.ini;
    }
    std::ifstream in(dir + "/logs/VDQuorvexLogVC61.txt");
    std::string first;
    std::getline(in, first);
    // getline stops at the LF and leaves the CR of each line.
    EXPECT_EQ(first, "DriverOpen Entered\r");
}

TEST_F(EntryTest, RepliesGoOutThroughTheHostsOutputFunctions) {
    auto& h = load("", 2048);
    ASSERT_EQ(h.open(), 0);
    auto begin = qv::host::ServerSim::beginRecord(1, "job.ppf", 0, false);
    h.deliver(begin.data(), static_cast<uint16_t>(begin.size()));
    ASSERT_EQ(h.poll(), 0);
    ASSERT_EQ(h.replyCount(), 1u);
    EXPECT_EQ(h.oldestReply().channel, 5);
    EXPECT_EQ(h.oldestReply().bytes.size(), 2013u);
    h.dropReplies();
    auto end = qv::host::ServerSim::dataRecord(1, kEnd, nullptr, 0);
    h.deliver(end.data(), static_cast<uint16_t>(end.size()));
    // A refused reserve gives 30 (QV_STATUS_NO_OUTBUF), and a failed commit passes its own code
    // on. The reply is still pending, so the next poll sends it and the one after that finds
    // nothing (21).
    h.refuseReserve(true);
    EXPECT_EQ(h.poll(), 30);
    h.refuseReserve(false);
    h.failCommit(77);
    EXPECT_EQ(h.poll(), 77);
    h.failCommit(0);
    EXPECT_EQ(h.poll(), 0);
    EXPECT_EQ(h.poll(), 21);
    h.close();
    // The end record finished the file, so job.ppf is in the spool folder.
    EXPECT_TRUE(std::filesystem::exists(dir + "/spool/job.ppf"));
}

// What the host calls never lets an exception through: it becomes the entry's error
// code (out of memory as such), and a call that returns keeps its own code.
TEST(EntryGuardTest, ExceptionsBecomeErrorCodesAtTheBoundary) {
    using qv::drv::guarded;
    EXPECT_EQ(guarded("DriverPoll", [] { return 21; }), 21);
    EXPECT_EQ(guarded("DriverOpen", []() -> int { throw std::bad_alloc(); }), QV_STATUS_NO_MEMORY);
    // A std::exception other than bad_alloc becomes kEntryFailed.
    EXPECT_EQ(guarded("DriverOpen", []() -> int { throw std::system_error(EAGAIN, std::generic_category()); }),
              qv::drv::kEntryFailed);
    EXPECT_EQ(guarded("ICADataArrival", []() -> int { throw 7; }), qv::drv::kEntryFailed);
    // at(3) on an empty string throws std::out_of_range, a std::exception, so the result is
    // kEntryFailed.
    EXPECT_EQ(guarded("DriverInfo", []() -> int { return std::string().at(3); }), qv::drv::kEntryFailed);
}

}  // namespace
