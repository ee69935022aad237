/*
 * Tests the Receiver with a sink that records its calls as text and a capture of the host output.
 * Each test delivers hand-built version-1, -2 and -3 records, then checks the sink calls, the
 * reply bytes sent through sendPending and the trace lines. The fixture opens the receiver with a
 * host maximum of 2048, so the maximum data size is 2047 and 2013-byte version-1 replies go out
 * uncut. Records come from v1Record, v2Record and v2Begin, and reply() sends whatever is pending
 * while checking that the reservation, header and bytes agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/protocol/Receiver.h"
#include "driver/protocol/Wire.h"
#include "driver/protocol/tests/RecordingLog.h"

using namespace qv::drv;
using namespace qv::drv::wire;

namespace {

// What the receiver handed on, as text: "begin1 job.ppf 512", "append 5", ...
class RecordingSink final : public TransferSink {
  public:
    // Each call becomes one string, so a whole sequence of calls can be compared as a vector.
    void beginV1(std::string_view name, std::string_view size) override {
        calls.push_back("begin1 " + std::string(name) + " " + std::string(size));
    }
    void beginV2(std::string_view name, uint32_t size, bool update) override {
        calls.push_back("begin2 " + std::string(name) + " " + std::to_string(size) +
                        (update ? " update" : ""));
    }
    // The appended bytes are kept as text, so "append1 hello" shows both the version and the
    // content; the result follows writesSucceed.
    bool append(const uint8_t* bytes, size_t n, int version) override {
        calls.push_back("append" + std::to_string(version) + " " +
                        std::string(reinterpret_cast<const char*>(bytes), n));
        return writesSucceed;
    }
    void finishV1() override { calls.push_back("finish1"); }
    bool finishV2(const uint8_t* bytes, size_t n) override {
        calls.push_back("finish2 " + std::string(reinterpret_cast<const char*>(bytes), n));
        return writesSucceed;
    }
    std::vector<std::string> calls;
    // Set to false, this makes append and finishV2 fail, which the receiver answers with status 0.
    bool writesSucceed = true;
};

// The host's output functions, keeping what one reply wrote.
class Capture final : public HostOutput {
  public:
    // Each result field lets a test fail one host function: a nonzero reserveResult makes
    // sendPending return kNoRoom, and a nonzero commitResult comes back as the host's own code.
    int reserve(uint16_t n) override {
        reserved = n;
        return reserveResult;
    }
    int appendHeader(uint16_t ch, uint16_t n) override {
        channel = ch;
        headerLength = n;
        return headerResult;
    }
    int appendBytes(const uint8_t* b, uint16_t n) override {
        bytes.assign(b, b + n);
        return 0;
    }
    int commit() override { return commitResult; }
    uint16_t reserved = 0, channel = 0, headerLength = 0;
    std::vector<uint8_t> bytes;
    int reserveResult = 0, headerResult = 0, commitResult = 0;
};

// Builds a full 2013-byte record with reserved 0xBEEF and status 0x77, so tests can see which
// header bytes the reply echoes and which it overwrites; the data is written from offset 9.
std::vector<uint8_t> v1Record(uint16_t type, const std::string& data, uint32_t nDataBytes,
                              uint16_t uLen = 2013) {
    std::vector<uint8_t> r(2013, 0);
    put16(&r[0], kSignatureV1);
    put16(&r[2], type);
    put16(&r[4], uLen);
    put16(&r[6], 0xBEEF);
    r[8] = 0x77;
    std::copy(data.begin(), data.end(), r.begin() + 9);
    put32(&r[2009], nDataBytes);
    return r;
}

// uLen is the real record size, 6 plus the payload, so "abc" gives 9.
std::vector<uint8_t> v2Record(uint16_t sig, uint16_t type, const std::string& payload) {
    std::vector<uint8_t> r(6 + payload.size());
    put16(&r[0], sig);
    put16(&r[2], type);
    put16(&r[4], static_cast<uint16_t>(r.size()));
    std::copy(payload.begin(), payload.end(), r.begin() + 6);
    return r;
}

// Builds a 274-byte begin record; the zero fill ends the name with a NUL as long as the name is
// shorter than 260 characters.
std::vector<uint8_t> v2Begin(uint16_t sig, const std::string& name, uint32_t size, uint32_t update) {
    std::vector<uint8_t> r(274, 0);
    put16(&r[0], sig);
    put16(&r[2], kBegin);
    put16(&r[4], 0);  // not read
    std::copy(name.begin(), name.end(), r.begin() + 6);
    put32(&r[266], size);
    put32(&r[270], update);
    return r;
}

class ReceiverTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(rx.open(2048)); }
    void arrive(const std::vector<uint8_t>& r) { rx.arrival(r.data(), static_cast<uint16_t>(r.size())); }
    // Sends the pending reply; returns its bytes (empty when none was pending).
    std::vector<uint8_t> reply() {
        Capture c;
        int rc = rx.sendPending(c, 7);
        // Only kNothingToSend counts as no reply; any other nonzero code fails the check below.
        if (rc == kNothingToSend)
            return {};
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(c.channel, 7);
        EXPECT_EQ(c.headerLength, c.bytes.size());
        // The reservation covers the reply and its 4-byte header.
        EXPECT_EQ(c.reserved, c.bytes.size() + 4);
        return c.bytes;
    }
    RecordingSink sink;
    RecordingLog log;
    Receiver rx{sink, log};
};

TEST_F(ReceiverTest, MaxDataSizeIsHostMaximumLessOne) {
    EXPECT_EQ(rx.maxDataSize(), 2047);
}

TEST_F(ReceiverTest, Version1RepliesAreTheRecordTurnedIntoType4) {
    struct Case {
        uint16_t type;
        std::string data;
        uint32_t nData;
        std::string call;
    };
    // The case with nDataBytes 0 shows that this count, not the data text, sets the append length;
    // type 9 is answered but causes no sink call.
    const Case cases[] = {
        {kBegin, std::string("job.ppf,512\0", 12), 0, "begin1 job.ppf 512"},
        {kFlow, "hello world", 5, "append1 hello"},
        {kFlow, "ignored", 0, "append1 "},
        {kEnd, "", 0, "finish1"},
        {9, "xyz", 3, ""},
    };
    for (const auto& c : cases) {
        sink.calls.clear();
        arrive(v1Record(c.type, c.data, c.nData));
        if (c.call.empty())
            EXPECT_TRUE(sink.calls.empty());
        else
            EXPECT_EQ(sink.calls, std::vector<std::string>{c.call});
        // Every case, whatever its type, is answered with a whole 2013-byte record: the header
        // echoed except for type 4, status 1, and Data and nDataBytes zeroed.
        auto r = reply();
        ASSERT_EQ(r.size(), 2013u) << "type " << c.type;
        EXPECT_EQ(get16(&r[0]), kSignatureV1);
        EXPECT_EQ(get16(&r[2]), kReplyV1);
        EXPECT_EQ(get16(&r[4]), 2013);
        EXPECT_EQ(get16(&r[6]), 0xBEEF) << "uReserved comes back unchanged";
        EXPECT_EQ(r[8], 1);
        EXPECT_EQ(std::count(r.begin() + 9, r.begin() + 2009, 0), 2000) << "Data is zeroed";
        EXPECT_EQ(get32(&r[2009]), 0u);
    }
}

TEST_F(ReceiverTest, Version1ReplyIsCutToTheHostMaximum) {
    Receiver small(sink, log);
    // A host maximum of 1000 gives a limit of 999, so the 2013-byte reply is cut to 999 bytes and
    // its uLen field reads 999.
    ASSERT_TRUE(small.open(1000));
    auto rec = v1Record(kFlow, "abc", 3);
    small.arrival(rec.data(), 2013);
    Capture c;
    ASSERT_EQ(small.sendPending(c, 1), 0);
    ASSERT_EQ(c.bytes.size(), 999u);
    EXPECT_EQ(get16(&c.bytes[4]), 999);
    EXPECT_EQ(get16(&c.bytes[2]), kReplyV1);
}

// A host with the largest maximum and a record that fills it: the reply and its
// header are counted in full width, so what is reserved is what is appended.
TEST_F(ReceiverTest, LargestVersion1ReplyReservesWhatItAppends) {
    // For 65535, 65533 and 65532 the 65531 cap is below the data limit; for 65531 the data limit
    // of 65530 applies. Every case must reserve exactly the bytes sent plus 4.
    for (uint16_t hostMax : {uint16_t{65535}, uint16_t{65533}, uint16_t{65532}, uint16_t{65531}}) {
        Receiver big(sink, log);
        ASSERT_TRUE(big.open(hostMax));
        auto rec = v1Record(kFlow, "abc", 3, 65535);
        // The record is made as long as its uLen, so the uLen check passes.
        rec.resize(65535, 0);
        big.arrival(rec.data(), 65535);
        Capture c;
        ASSERT_EQ(big.sendPending(c, 1), 0) << hostMax;
        EXPECT_EQ(c.reserved, c.bytes.size() + 4) << hostMax;
        EXPECT_EQ(c.headerLength, c.bytes.size()) << hostMax;
        EXPECT_LE(c.bytes.size() + 4, 65535u) << hostMax;
        EXPECT_LE(c.bytes.size(), hostMax - 1u) << hostMax;
        EXPECT_EQ(get16(&c.bytes[4]), c.bytes.size()) << hostMax;
    }
}

// A host whose maximum write cannot carry a 6-byte reply gets none (nothing beyond
// its maximum is ever appended), and the channel is not stuck on it.
TEST_F(ReceiverTest, HostTooSmallForAReplyGetsNoneAndTheChannelGoesOn) {
    Receiver tiny(sink, log);
    // A maximum of 5 cannot carry the 6-byte reply, so it is discarded with kNoRoom; the second
    // pass shows the next record is still accepted.
    ASSERT_TRUE(tiny.open(5));
    for (int i = 0; i < 2; ++i) {
        auto rec = v2Record(kSignatureV2, kFlow, "ab");
        tiny.arrival(rec.data(), static_cast<uint16_t>(rec.size()));
        Capture c;
        EXPECT_EQ(tiny.sendPending(c, 1), kNoRoom);
        EXPECT_TRUE(c.bytes.empty());
        EXPECT_FALSE(tiny.replyPending());
    }
    EXPECT_EQ(sink.calls.size(), 2u) << "the second record was taken too";
}

TEST_F(ReceiverTest, Version2And3RepliesCarrySignatureAndStatus) {
    struct Case {
        uint16_t sig;
        std::vector<uint8_t> record;
        bool writesSucceed;
        bool answered;
        uint32_t status;
    };
    // Version 2 answers every type, even the unknown 8, with status 1, or 0 when the write fails;
    // version 3 answers only begin and end.
    const Case cases[] = {
        {kSignatureV2, v2Begin(kSignatureV2, "job.ppf", 9, 0), true, true, 1},
        {kSignatureV2, v2Record(kSignatureV2, kFlow, "abc"), true, true, 1},
        {kSignatureV2, v2Record(kSignatureV2, kFlow, "abc"), false, true, 0},
        {kSignatureV2, v2Record(kSignatureV2, kEnd, ""), true, true, 1},
        {kSignatureV2, v2Record(kSignatureV2, kEnd, "z"), false, true, 0},
        {kSignatureV2, v2Record(kSignatureV2, 8, "q"), true, true, 1},
        {kSignatureV3, v2Begin(kSignatureV3, "job.ppf", 9, 1), true, true, 1},
        {kSignatureV3, v2Record(kSignatureV3, kFlow, "abc"), true, false, 0},
        {kSignatureV3, v2Record(kSignatureV3, kFlow, "abc"), false, false, 0},
        {kSignatureV3, v2Record(kSignatureV3, kEnd, "xy"), true, true, 1},
        {kSignatureV3, v2Record(kSignatureV3, kEnd, "xy"), false, true, 0},
        {kSignatureV3, v2Record(kSignatureV3, 8, "q"), true, false, 0},
    };
    for (const auto& c : cases) {
        sink.writesSucceed = c.writesSucceed;
        arrive(c.record);
        EXPECT_EQ(rx.replyPending(), c.answered);
        auto r = reply();
        if (!c.answered) {
            EXPECT_TRUE(r.empty());
            continue;
        }
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(get16(&r[0]), c.sig);
        EXPECT_EQ(get32(&r[2]), c.status);
    }
}

TEST_F(ReceiverTest, FileOperationsOfVersions2And3) {
    // Only the begin is answered, so one reply() is enough before the version-3 flows. The
    // version-2 end then shows that the signature is checked per record, and that an empty end
    // gives "finish2 ".
    arrive(v2Begin(kSignatureV3, "Patchling.EXE", 70000, 1));
    reply();
    arrive(v2Record(kSignatureV3, kFlow, "abc"));
    arrive(v2Record(kSignatureV3, kFlow, "def"));
    arrive(v2Record(kSignatureV2, kEnd, ""));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin2 Patchling.EXE 70000 update", "append3 abc",
                                                    "append3 def", "finish2 "}));
}

TEST_F(ReceiverTest, RecordWhileReplyPendingIsDroppedUntilTheNextPoll) {
    arrive(v2Begin(kSignatureV2, "a.ppf", 1, 0));
    // This record arrives while the begin's reply is pending, so it is dropped.
    arrive(v2Record(kSignatureV2, kFlow, "lost"));
    EXPECT_TRUE(log.has("ICADataArrival - Error: not all data was sent"));
    EXPECT_EQ(sink.calls.size(), 1u);
    Capture refused;
    refused.reserveResult = 1;
    // A refused reservation and a failed commit both leave the reply pending, so the later reply()
    // still sends all 6 bytes.
    EXPECT_EQ(rx.sendPending(refused, 7), kNoRoom);
    Capture failing;
    failing.commitResult = 1234;
    EXPECT_EQ(rx.sendPending(failing, 7), 1234) << "the host's own code comes back unchanged";
    EXPECT_TRUE(rx.replyPending());
    EXPECT_EQ(reply().size(), 6u);
    arrive(v2Record(kSignatureV2, kFlow, "kept"));
    EXPECT_EQ(sink.calls.back(), "append2 kept");
}

TEST_F(ReceiverTest, UnknownSignatureIsIgnoredSilently) {
    arrive(v2Begin(kSignatureV2, "a.ppf", 1, 0));
    reply();
    size_t lines = log.lines.size();
    auto r = v2Record(kSignatureV2, kFlow, "abc");
    // Changing the first byte makes the signature unknown.
    r[0] = 0x22;
    arrive(r);
    EXPECT_FALSE(rx.replyPending());
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_EQ(rx.lastVersion(), 2) << "the remembered version stays";
    EXPECT_EQ(reply().size(), 0u);
}

// Records outside the format: refused before a field past the delivered length is
// read, no file action, status 0 where the version answers.
TEST_F(ReceiverTest, MalformedRecordsAreRefused) {
    auto v1Short = v1Record(kFlow, "abc", 3);
    // Cut to 100 bytes, the record is refused before uLen is read.
    v1Short.resize(100);
    auto v1BigN = v1Record(kFlow, "abc", 2001);
    auto v1LongLen = v1Record(kFlow, "abc", 3, 3000);
    auto v1SmallLen = v1Record(kFlow, "abc", 3, 2000);
    auto v1NoComma = v1Record(kBegin, std::string("job.ppf\0", 8), 0);
    // 50 digits, one more than the 49 allowed.
    auto v1LongSize = v1Record(kBegin, "job.ppf," + std::string(50, '9') + std::string(1, '\0'), 0);
    auto v1BadSize = v1Record(kBegin, std::string("job.ppf,12a\0", 12), 0);
    auto v1EmptySize = v1Record(kBegin, std::string("job.ppf,\0", 9), 0);
    auto v2Tiny = v2Record(kSignatureV2, kFlow, "");
    // At four bytes the type can be read but uLen cannot; version 2 answers anyway.
    v2Tiny.resize(4);
    auto v2LowLen = v2Record(kSignatureV2, kEnd, "abc");
    // uLen 5 is below the 6-byte header.
    put16(&v2LowLen[4], 5);
    auto v2HighLen = v2Record(kSignatureV2, kFlow, "abc");
    put16(&v2HighLen[4], 10);
    auto v3ShortBegin = v2Begin(kSignatureV3, "x", 1, 0);
    // The begin is cut to 200 bytes, short of the 274 bytes its fields need.
    v3ShortBegin.resize(200);
    auto v3HighFlow = v2Record(kSignatureV3, kFlow, "abc");
    put16(&v3HighFlow[4], 100);
    auto v3HighEnd = v2Record(kSignatureV3, kEnd, "abc");
    put16(&v3HighEnd[4], 100);
    // The 274 bytes of 'n' give a file name with no NUL in its 260 bytes; bytes 4 and 5 stay 'n'
    // because a begin's uLen is not read.
    std::vector<uint8_t> v3Name(274, 'n');
    put16(&v3Name[0], kSignatureV3);
    put16(&v3Name[2], kBegin);

    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        bool answered;
    };
    // Only the version-3 flow case goes unanswered, since version 3 never answers a flow record.
    const Case cases[] = {
        {"v1 shorter than 2013", v1Short, true},
        {"v1 nDataBytes 2001", v1BigN, true},
        {"v1 uLen above length", v1LongLen, true},
        {"v1 uLen below 2013", v1SmallLen, true},
        {"v1 begin without comma", v1NoComma, true},
        {"v1 size of 50 digits", v1LongSize, true},
        {"v1 size not decimal", v1BadSize, true},
        {"v1 size empty", v1EmptySize, true},
        {"v2 4 bytes", v2Tiny, true},
        {"v2 uLen 5", v2LowLen, true},
        {"v2 uLen above length", v2HighLen, true},
        {"v3 begin of 200 bytes", v3ShortBegin, true},
        {"v3 flow uLen above length", v3HighFlow, false},
        {"v3 end uLen above length", v3HighEnd, true},
        {"v3 name without end", v3Name, true},
    };
    for (const auto& c : cases) {
        sink.calls.clear();
        arrive(c.record);
        EXPECT_TRUE(sink.calls.empty()) << c.what;
        EXPECT_TRUE(log.has("refused")) << c.what;
        EXPECT_EQ(rx.replyPending(), c.answered) << c.what;
        auto r = reply();
        if (!c.answered)
            continue;
        // Version-1 refusals come back as whole 2013-byte records with status 0; version-2 and -3
        // refusals come back as 6 bytes with status 0.
        if (get16(c.record.data()) == kSignatureV1) {
            ASSERT_EQ(r.size(), 2013u) << c.what;
            EXPECT_EQ(r[8], 0) << c.what;
            EXPECT_EQ(get16(&r[2]), kReplyV1) << c.what;
        } else {
            ASSERT_EQ(r.size(), 6u) << c.what;
            EXPECT_EQ(get32(&r[2]), 0u) << c.what;
        }
    }
}

TEST_F(ReceiverTest, Version1BeginSplitsAtTheFirstComma) {
    arrive(v1Record(kBegin, std::string("a,b.ppf,512\0", 12), 0));
    // "b.ppf,512" is not a decimal size: the first comma decides.
    EXPECT_TRUE(sink.calls.empty());
    reply();
    // 49 digits is the most a size may have, and it is accepted.
    arrive(v1Record(kBegin, std::string("job.ppf,") + std::string(49, '1') + std::string(1, '\0'), 0));
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], "begin1 job.ppf " + std::string(49, '1'));
}

TEST_F(ReceiverTest, TraceLinesOfOneRecord) {
    arrive(v1Record(kFlow, "hello", 5));
    reply();
    // The head bytes are printed in hex: first the two bytes of the signature, then the two of the
    // packet type.
    EXPECT_EQ(log.lines[0],
              "ICADataArrival, Packet Length = 2013, pData = [21][28][2][0] - Version 1 Signature Found.");
    EXPECT_TRUE(log.has("pDataTransfer->uLen=2013 B, gusMaxDataSize=2047 B, pDataTransfer->nDataBytes=5B"));
    EXPECT_TRUE(log.has("ICADataArrival - data queued up, len 2013 "));
    EXPECT_TRUE(log.has("DriverPoll entered"));
    arrive(v2Record(kSignatureV3, kEnd, "abc"));
    EXPECT_TRUE(log.has("Version 3 Signature Found."));
    EXPECT_TRUE(log.has("Bytes to be written=3B"));
    // A version-3 end is answered, and its trace gives 4 as the queued length.
    EXPECT_TRUE(log.has("ICADataArrival - data queued up, len 4 "));
}

TEST_F(ReceiverTest, DriverPollEnteredOncePerVersion1And2NeverFor3) {
    auto count = [&] { return std::count(log.lines.begin(), log.lines.end(), "DriverPoll entered"); };
    // No record has arrived yet, so version_ is still 1 and only the first of these polls logs.
    // Polls after the version-3 record add nothing, and the first poll after the version-2 record
    // adds the second line.
    for (int i = 0; i < 3; ++i)
        reply();
    EXPECT_EQ(count(), 1);
    arrive(v2Record(kSignatureV3, kEnd, ""));
    for (int i = 0; i < 3; ++i)
        reply();
    EXPECT_EQ(count(), 1);
    arrive(v2Record(kSignatureV2, kEnd, ""));
    for (int i = 0; i < 3; ++i)
        reply();
    EXPECT_EQ(count(), 2);
}

}  // namespace
