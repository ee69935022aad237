// The driver's host inside an RDP client, with the real driver library: the bytes a
// server sends arrive in pieces on the client's thread, the driver runs on the host's
// own thread, and what goes back to the server is the announcement and the replies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

#include "driver/protocol/Wire.h"
#include "host/rdp/ChannelHost.h"
#include "host/server/ServerSim.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/common/DriverFolders.h"

namespace {

using namespace qv::drv::wire;
using qv::host::ChannelHost;
using qv::host::ServerSim;
using Bytes = std::vector<uint8_t>;

Bytes content(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8));
    return b;
}

// The records of one transfer, back to back, as a server sends them.
Bytes transferStream(int protocol, const std::string& name, const Bytes& file) {
    Bytes out;
    auto add = [&](const Bytes& r) { out.insert(out.end(), r.begin(), r.end()); };
    add(ServerSim::beginRecord(protocol, name, file.size(), false));
    const size_t payload = protocol == 1 ? v1::kDataSize : 1400 - v2::kHeaderSize;
    size_t at = 0;
    while (protocol == 1 ? at < file.size() : file.size() - at > payload) {
        size_t n = std::min(payload, file.size() - at);
        add(ServerSim::dataRecord(protocol, kFlow, file.data() + at, n));
        at += n;
    }
    add(ServerSim::dataRecord(protocol, kEnd, file.data() + at, protocol == 1 ? 0 : file.size() - at));
    return out;
}

class ChannelHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folders = std::make_unique<qv::test::DriverFolders>("qvrdphost");
        dir = folders->dir;
    }
    void TearDown() override { folders.reset(); }

    std::unique_ptr<ChannelHost> makeHost(const std::string& driver = QV_DRIVER_PATH) {
        ChannelHost::Options options = ChannelHost::optionsFrom({"driver:" + driver});
        options.closeLimit = std::chrono::milliseconds(8000);
        return std::make_unique<ChannelHost>(
            options,
            [this](const uint8_t* p, size_t n) {
                std::lock_guard lock(mutex);
                sent.emplace_back(p, p + n);
                return true;
            },
            [this](const std::string& line) {
                std::lock_guard lock(mutex);
                logged += line + "\n";
            });
    }
    // Feeds the stream in pieces of the given size from another thread, as the client does.
    static void feedInPieces(ChannelHost& host, const Bytes& stream, size_t piece) {
        std::thread client([&] {
            for (size_t at = 0; at < stream.size(); at += piece)
                host.data(stream.data() + at, std::min(piece, stream.size() - at));
        });
        client.join();
    }
    std::vector<std::string> spoolNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/spool"))
            names.push_back(e.path().filename().string());
        return names;
    }
    Bytes readSpool(const std::string& name) const {
        std::ifstream in(dir + "/spool/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<qv::test::DriverFolders> folders;
    std::string dir;
    qv::test::NoSessionBus noBus;
    std::mutex mutex;
    std::vector<Bytes> sent;
    std::string logged;
};

TEST_F(ChannelHostTest, AnnouncesFirstThenWritesEveryVersionWhateverThePieces) {
    const Bytes file = content(5000);
    struct Case {
        int protocol;
        size_t piece;
        size_t replies;  // begin and end; versions 1 and 2 answer every flow record too
    } cases[] = {
        {1, 1, 5}, {1, 1600, 5}, {2, 1, 5}, {2, 32768, 5}, {3, 1, 2}, {3, 1600, 2}, {3, 100000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.protocol) + " in pieces of " + std::to_string(c.piece));
        sent.clear();
        const std::string name = "v" + std::to_string(c.protocol) + "-" + std::to_string(c.piece) + ".pdf";
        auto host = makeHost();
        host->open();
        feedInPieces(*host, transferStream(c.protocol, name, file), c.piece);
        ASSERT_TRUE(host->close());
        std::lock_guard lock(mutex);
        ASSERT_EQ(sent.size(), 1 + c.replies) << logged;
        ASSERT_EQ(sent[0].size(), 310u);
        EXPECT_EQ(get16(sent[0].data()), 310);  // no record signature: the server tells it apart
        for (size_t i = 1; i < sent.size(); ++i) {
            if (c.protocol == 1) {
                ASSERT_EQ(sent[i].size(), v1::kRecordSize);
                EXPECT_EQ(get16(sent[i].data() + 2), kReplyV1);
                EXPECT_EQ(sent[i][v1::kStatus], 1);
            } else {
                ASSERT_EQ(sent[i].size(), v2::kReplySize);
                EXPECT_EQ(get32(sent[i].data() + 2), 1u) << "reply " << i;
            }
        }
        EXPECT_EQ(readSpool(name), file);
        EXPECT_EQ(host->counters().dropped, 0u);
    }
}

// A static channel hands each message over in chunks, and only the last one says the
// message ended: the driver thread takes the message then. Chunks whose message never
// ends (a server that stops half-way) are not held back for ever either.
TEST_F(ChannelHostTest, ChunksAreTakenWhenTheirMessageEndsOrTheRestIsLate) {
    const Bytes file = content(7000);
    for (int protocol : {1, 3}) {
        SCOPED_TRACE("version " + std::to_string(protocol));
        sent.clear();
        const std::string name = "chunks" + std::to_string(protocol) + ".pdf";
        auto host = makeHost();
        host->open();
        std::vector<Bytes> messages = {ServerSim::beginRecord(protocol, name, file.size(), false)};
        const size_t payload = protocol == 1 ? v1::kDataSize : 4000;
        size_t at = 0;
        while (protocol == 1 ? at < file.size() : file.size() - at > payload) {
            const size_t n = std::min(payload, file.size() - at);
            messages.push_back(ServerSim::dataRecord(protocol, kFlow, file.data() + at, n));
            at += n;
        }
        messages.push_back(
            ServerSim::dataRecord(protocol, kEnd, file.data() + at, protocol == 1 ? 0 : file.size() - at));
        std::thread client([&] {
            for (const Bytes& m : messages)
                for (size_t c = 0; c < m.size(); c += 1600)
                    host->data(m.data() + c, std::min<size_t>(1600, m.size() - c), c + 1600 >= m.size());
        });
        client.join();
        // Every record answered without a close to push it along.
        const size_t replies = protocol == 1 ? messages.size() : 2;
        auto repliesSent = [&] {
            std::lock_guard lock(mutex);
            return sent.empty() ? 0 : sent.size() - 1;  // after the announcement
        };
        for (int i = 0; i < 500 && repliesSent() < replies; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(repliesSent(), replies);
        ASSERT_TRUE(host->close());
        EXPECT_EQ(readSpool(name), file);
    }

    // Half of a begin record whose message never ends, then the other half the same way:
    // the driver still gets the record, at the latest a short while later.
    sent.clear();
    auto host = makeHost();
    host->open();
    auto announced = [&] {
        std::lock_guard lock(mutex);
        return !sent.empty();
    };
    for (int i = 0; i < 500 && !announced(); ++i)  // the open is done: the driver thread waits
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Bytes begin = ServerSim::beginRecord(3, "late.pdf", 0, false);
    host->data(begin.data(), 100, false);
    host->data(begin.data() + 100, begin.size() - 100, false);
    auto answered = [&] {
        std::lock_guard lock(mutex);
        return sent.size() == 2;
    };
    for (int i = 0; i < 500 && !answered(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(answered()) << "the begin record was held back waiting for its message to end";
    ASSERT_TRUE(host->close());
}

TEST_F(ChannelHostTest, TheServerCanAskForTheAnnouncementAgain) {
    // A server whose side of the channel opened after the client's block went out (an
    // xrdp session) sends 36 01, split or not; the same block comes again, no driver record.
    auto host = makeHost();
    host->open();
    const Bytes request = {0x36, 0x01};
    feedInPieces(*host, request, 2);
    feedInPieces(*host, request, 1);
    const Bytes file = content(10);
    feedInPieces(*host, transferStream(3, "after.pdf", file), 7);
    ASSERT_TRUE(host->close());
    std::lock_guard lock(mutex);
    ASSERT_EQ(sent.size(), 5u) << logged;  // three blocks, then begin's and end's replies
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(sent[2], sent[0]);
    EXPECT_EQ(readSpool("after.pdf"), file);
    EXPECT_EQ(host->counters().records, 2u);
}

TEST_F(ChannelHostTest, BadServerBytesNeverMakeAJob) {
    const Bytes file = content(3000);
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes&)> mangle;
        bool published;
    } cases[] = {
        {"garbage before the records",
         [](const Bytes& s) {
             Bytes g = {'G', 'E', 'T', ' ', '/', 0x22, 0x28, 0xFF};
             g.insert(g.end(), s.begin(), s.end());
             return g;
         },
         true},
        {"closed in the middle of the file",
         [](const Bytes& s) { return Bytes(s.begin(), s.begin() + 2000); }, false},
        {"closed inside the end record", [](const Bytes& s) { return Bytes(s.begin(), s.end() - 3); }, false},
        {"the end record's signature unknown",
         [](const Bytes& s) {
             Bytes m = s;
             m[m.size() - (3000 - 2 * 1394) - 6] = 0x22;
             return m;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = makeHost();
        host->open();
        const std::string name = std::string("bad-") + std::to_string(&c - cases) + ".pdf";
        feedInPieces(*host, c.mangle(transferStream(3, name, file)), 1600);
        ASSERT_TRUE(host->close());
        host.reset();
        auto names = spoolNames();
        bool visible = std::find(names.begin(), names.end(), name) != names.end();
        EXPECT_EQ(visible, c.published);
        if (visible) {
            EXPECT_EQ(readSpool(name), file);
        }
        for (const auto& n : names)
            EXPECT_TRUE(n == name || n[0] == '.') << "unexpected file " << n;
        std::filesystem::remove(dir + "/spool/" + name);
    }
}

TEST_F(ChannelHostTest, ADriverThatCannotBeLoadedIsLoggedAndTheChannelStillCloses) {
    auto host = makeHost(dir + "/missing/vdQuorvex6.dll");
    host->open();
    const Bytes stream = transferStream(3, "x.pdf", content(10));
    host->data(stream.data(), stream.size());
    EXPECT_TRUE(host->close());
    std::lock_guard lock(mutex);
    EXPECT_TRUE(sent.empty());
    EXPECT_NE(logged.find("cannot load"), std::string::npos) << logged;
    EXPECT_TRUE(spoolNames().empty());
}

TEST(ChannelHostOptions, TheAddInWordsSetTheDriverConfigAndMaximumWrite) {
    auto o = ChannelHost::optionsFrom({"driver:/x/vd.dll", "config:/y/module.ini", "maxwrite:4096"});
    EXPECT_EQ(o.driverPath, "/x/vd.dll");
    EXPECT_EQ(o.configIni, "/y/module.ini");
    EXPECT_EQ(o.maxWrite, 4096);
    auto d = ChannelHost::optionsFrom({"maxwrite:0", "maxwrite:70000", "noise", "driver:"});
    EXPECT_EQ(d.driverPath, ChannelHost::kDefaultDriver);
    EXPECT_EQ(d.maxWrite, 2048);
}

}  // namespace
