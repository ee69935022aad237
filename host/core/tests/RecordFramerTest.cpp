// The framer against the ways a transport cuts and glues records: whole, coalesced,
// split at every byte, in static-channel chunks, in xrdp's stream pieces, and with
// bytes that cannot start a record in between.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/protocol/Wire.h"
#include "host/core/RecordFramer.h"
#include "host/server/ServerSim.h"

namespace {

using namespace qv::drv::wire;
using Bytes = std::vector<uint8_t>;

Bytes filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// A transfer of every record shape: begins of all versions (the version-2/3 begin with
// an unfilled uLen), flow records of 0 to 65535 bytes, an end record of exactly 6 bytes,
// and the two-byte request for the announcement between them.
std::vector<Bytes> transfer() {
    using qv::host::ServerSim;
    std::vector<Bytes> r;
    const Bytes request = {0x36, 0x01};  // the server asking for the announcement again
    r.push_back(request);
    r.push_back(ServerSim::beginRecord(1, "a.pdf", 3000, false));
    auto data = filled(2000, 1);
    r.push_back(ServerSim::dataRecord(1, kFlow, data.data(), data.size()));
    r.push_back(ServerSim::dataRecord(1, kEnd, nullptr, 0));
    auto begin2 = ServerSim::beginRecord(2, "b.ini", 70000, false);
    put16(begin2.data() + 4, 0);
    r.push_back(begin2);
    auto big = filled(65535 - 6, 3);
    r.push_back(ServerSim::dataRecord(2, kFlow, big.data(), big.size()));
    r.push_back(ServerSim::dataRecord(2, kEnd, nullptr, 0));
    r.push_back(request);
    r.push_back(ServerSim::beginRecord(3, "c.pdf", 101, false));
    auto small = filled(100, 5);
    r.push_back(ServerSim::dataRecord(3, kFlow, small.data(), small.size()));
    r.push_back(ServerSim::dataRecord(3, kEnd, small.data(), 1));
    return r;
}

Bytes joined(const std::vector<Bytes>& records, const Bytes& between = {}) {
    Bytes all;
    for (const auto& r : records) {
        all.insert(all.end(), between.begin(), between.end());
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

struct Fed {
    std::vector<Bytes> records;
    uint64_t dropped = 0;
    size_t pending = 0;
};

// Feeds the stream in pieces whose sizes the plan gives in turn (the last one repeats).
Fed feed(const Bytes& stream, const std::vector<size_t>& plan) {
    Fed fed;
    qv::host::RecordFramer framer([&](const uint8_t* p, uint16_t n) { fed.records.emplace_back(p, p + n); });
    size_t at = 0, step = 0;
    while (at < stream.size()) {
        size_t n = std::min(plan[std::min(step++, plan.size() - 1)], stream.size() - at);
        Bytes piece(stream.begin() + at, stream.begin() + at + n);  // the caller's buffer goes away
        framer.feed(piece.data(), piece.size());
        at += n;
    }
    fed.dropped = framer.dropped();
    fed.pending = framer.pending();
    return fed;
}

TEST(RecordFramer, EveryCutAndGlueGivesTheRecordsBack) {
    const auto records = transfer();
    const auto stream = joined(records);
    struct Case {
        const char* name;
        std::vector<size_t> plan;
    } cases[] = {
        {"all coalesced in one piece", {stream.size()}},
        {"split at every byte", {1}},
        {"static-channel chunks of 1600", {1600}},
        {"xrdp pieces 32768 then 7232", {32768, 7232}},
        {"header cut after 3 bytes, then glued pieces", {3, 4000, 2, 1, 70000}},
        {"pieces of 2013 bytes", {2013}},
        {"odd pieces of 997", {997}},
    };
    for (const auto& c : cases) {
        auto fed = feed(stream, c.plan);
        EXPECT_EQ(fed.records, records) << c.name;
        EXPECT_EQ(fed.dropped, 0u) << c.name;
        EXPECT_EQ(fed.pending, 0u) << c.name;
    }
}

TEST(RecordFramer, BytesThatStartNoRecordAreDroppedAndTheNextRecordIsFound) {
    const auto records = transfer();
    struct Case {
        const char* name;
        Bytes garbage;
    } cases[] = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"unknown signature 22 28 with a length", Bytes{0x22, 0x28, 2, 0, 40, 0, 9, 9}},
        {"version-2 flow with uLen below the header", Bytes{0x26, 0x28, 2, 0, 3, 0}},
        {"half a signature", Bytes{0x28}},
    };
    for (const auto& c : cases) {
        const auto stream = joined(records, c.garbage);
        for (size_t piece : {size_t{1}, size_t{1600}, stream.size()}) {
            auto fed = feed(stream, {piece});
            EXPECT_EQ(fed.records, records) << c.name << " in pieces of " << piece;
            EXPECT_EQ(fed.dropped, c.garbage.size() * records.size()) << c.name << " " << piece;
            EXPECT_EQ(fed.pending, 0u) << c.name;
        }
    }
}

TEST(RecordFramer, AnIncompleteRecordIsHeldBackAndNeverDelivered) {
    auto data = filled(500, 9);
    auto record = qv::host::ServerSim::dataRecord(3, kFlow, data.data(), data.size());
    // The channel closes mid-record: the part stays held, nothing reaches the driver.
    auto fed = feed(Bytes(record.begin(), record.end() - 1), {64});
    EXPECT_TRUE(fed.records.empty());
    EXPECT_EQ(fed.pending, record.size() - 1);
}

TEST(RecordFramer, AMessageLongerThanItsRecordLeavesTheRestToBeFramedAnew) {
    // A server that writes 70000 bytes behind a header of a 16-bit uLen: the record the
    // header names goes out, the rest is framed on its own and dropped as it starts none.
    auto data = filled(70000 - 6, 0);
    for (auto& b : data)
        b = b == 0x28 ? 0x27 : b;  // no accidental signature in the rest
    Bytes message = {0x29, 0x28, kFlow, 0, 0, 0};
    put16(message.data() + 4, static_cast<uint16_t>(70000 & 0xFFFF));
    message.insert(message.end(), data.begin(), data.end());
    auto fed = feed(message, {1600});
    ASSERT_EQ(fed.records.size(), 1u);
    EXPECT_EQ(fed.records[0].size(), 70000u & 0xFFFF);
    EXPECT_EQ(fed.dropped + fed.pending, 70000u - (70000u & 0xFFFF));
}

}  // namespace
