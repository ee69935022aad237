// The host core holds a driver to the output contract: a reply appends its 4-byte
// header and its bytes, never more than it reserved, and at most the maximum write.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/HostCore.h"

namespace {

TEST(HostContract, AReplyNeverAppendsMoreThanItReserved) {
    qv::host::HostCore host;  // not loaded: its output functions work all the same
    const std::vector<uint8_t> bytes(65535, 0x5a);
    struct Case {
        uint16_t reserved;
        uint16_t length;
        bool fits;
    };
    const Case cases[] = {{10, 6, true}, {10, 7, false}, {2, 65534, false}, {2052, 2048, true}, {4, 0, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(host.reserve(c.reserved), 0) << c.reserved;
        const int header = host.appendHeader(host.channel(), c.length);
        const int body = header == 0 ? host.appendBytes(bytes.data(), c.length) : header;
        EXPECT_EQ(body == 0, c.fits) << c.reserved << " " << c.length;
        if (body == 0)
            EXPECT_EQ(host.commit(), 0);
        else
            host.commit();  // ends the reply all the same
    }
    EXPECT_NE(host.reserve(2048 + 5), 0) << "beyond the maximum write and its header";
}

// Reply storage is reused from reply to reply: a reply taken stays the caller's, queued
// replies keep their own bytes, and a reply begun again starts empty.
TEST(HostContract, RepliesKeepTheirBytesWhileStorageIsReused) {
    qv::host::HostCore host;
    auto make = [&](uint8_t fill, uint16_t length) {
        const std::vector<uint8_t> bytes(length, fill);
        ASSERT_EQ(host.reserve(static_cast<uint16_t>(length + 4)), 0);
        ASSERT_EQ(host.appendHeader(host.channel(), length), 0);
        ASSERT_EQ(host.appendBytes(bytes.data(), length), 0);
        ASSERT_EQ(host.commit(), 0);
    };
    std::vector<uint8_t> first, second;
    make('A', 2013);
    ASSERT_TRUE(host.takeReply(first));
    make('B', 2013);
    make('C', 6);
    // Begun and given up (no commit), then begun again: only the second one's bytes count.
    ASSERT_EQ(host.reserve(14), 0);
    ASSERT_EQ(host.appendHeader(host.channel(), 10), 0);
    ASSERT_EQ(host.appendBytes(reinterpret_cast<const uint8_t*>("XXXXXXXXXX"), 10), 0);
    make('D', 2);

    ASSERT_TRUE(host.takeReply(second));
    EXPECT_EQ(first, std::vector<uint8_t>(2013, 'A'));
    EXPECT_EQ(second, std::vector<uint8_t>(2013, 'B'));
    ASSERT_TRUE(host.takeReply(first));
    EXPECT_EQ(first, std::vector<uint8_t>(6, 'C'));
    EXPECT_EQ(second, std::vector<uint8_t>(2013, 'B'));
    ASSERT_TRUE(host.takeReply(second));
    EXPECT_EQ(second, std::vector<uint8_t>(2, 'D'));
    EXPECT_FALSE(host.takeReply(first));
    EXPECT_EQ(first, std::vector<uint8_t>(6, 'C')) << "nothing to take leaves the caller's bytes alone";

    // A reply taken while the next one is being built: the new one still comes next, whole.
    make('E', 100);
    ASSERT_EQ(host.reserve(2017), 0);
    ASSERT_EQ(host.appendHeader(host.channel(), 2013), 0);
    ASSERT_TRUE(host.takeReply(first));
    const std::vector<uint8_t> f(2013, 'F');
    ASSERT_EQ(host.appendBytes(f.data(), 2013), 0);
    ASSERT_EQ(host.commit(), 0);
    EXPECT_EQ(first, std::vector<uint8_t>(100, 'E'));
    ASSERT_EQ(host.replyCount(), 1u);
    ASSERT_TRUE(host.takeReply(second));
    EXPECT_EQ(second, f);
    EXPECT_EQ(host.replyCount(), 0u);
}

}  // namespace
