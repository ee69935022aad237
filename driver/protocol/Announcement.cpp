/*
 * Builds the announcement block. fillAnnouncement zeroes a caller's 310-byte buffer, then writes
 * the fixed header bytes and the given values little-endian. makeAnnouncement does the same into a
 * new array and returns it.
 */
#include "driver/protocol/Announcement.h"

#include <cstring>

#include "driver/protocol/Wire.h"

namespace qv::drv {

void fillAnnouncement(uint8_t* b, const AnnouncementValues& v) {
    using namespace wire;
    std::memset(b, 0, kAnnouncementSize);
    put16(b + 0, kAnnouncementSize);
    b[2] = 0;
    b[3] = 3;
    b[4] = 1;
    b[5] = 3;
    std::memcpy(b + 19, "ICA", 4);
    put32(b + 36, v.channelMask);
    b[40] = 0;
    b[41] = 0;
    // Only the low 16 bits are kept: 0x12345678 is written as bytes 0x78, 0x56.
    put16(b + kAnnMaxPacketSize, static_cast<uint16_t>(v.maxPacketSize));
    put16(b + kAnnFrequency, static_cast<uint16_t>(v.frequency));
    put32(b + 54, v.versionHigh);
    put32(b + 58, v.versionLow);
}

std::array<uint8_t, kAnnouncementSize> makeAnnouncement(const AnnouncementValues& values) {
    std::array<uint8_t, kAnnouncementSize> block{};
    fillAnnouncement(block.data(), values);
    return block;
}

}  // namespace qv::drv
