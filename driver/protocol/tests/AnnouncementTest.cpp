#include <gtest/gtest.h>

#include "driver/protocol/Announcement.h"
#include "driver/protocol/Wire.h"

using namespace qv::drv;

TEST(AnnouncementTest, BlockHoldsTheFixedBytesAndTheValues) {
    AnnouncementValues v;
    v.channelMask = 1u << 5;
    v.maxPacketSize = 0x12345678;  // cut to 16 bits
    v.frequency = 40;
    v.versionHigh = (6u << 16) | 0;
    v.versionLow = (0u << 16) | 1;
    auto b = makeAnnouncement(v);
    std::array<uint8_t, 310> expected{};
    expected[0] = 310 & 0xff;
    expected[1] = 310 >> 8;
    expected[3] = 3;
    expected[4] = 1;
    expected[5] = 3;
    expected[19] = 'I';
    expected[20] = 'C';
    expected[21] = 'A';
    expected[36] = 0x20;
    expected[48] = 0x78;
    expected[49] = 0x56;
    expected[52] = 40;
    expected[56] = 6;  // major in the high word of the most significant half
    expected[58] = 1;  // revision in the low word of the least significant half
    EXPECT_EQ(b, expected);
}
