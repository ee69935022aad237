#pragma once
// The 310-byte announcement block through which the client tells the server side
// its packet size, packet latency and client program version.
#include <array>
#include <cstdint>

namespace qv::drv {

inline constexpr uint16_t kAnnouncementSize = 310;

struct AnnouncementValues {
    uint32_t channelMask = 0;
    uint32_t maxPacketSize = 1400;  // cut to 16 bits in the block
    uint32_t frequency = 0;         // cut to 16 bits in the block
    uint32_t versionHigh = 0;       // major << 16 | minor
    uint32_t versionLow = 0;        // build << 16 | revision
};

void fillAnnouncement(uint8_t* block, const AnnouncementValues& values);
std::array<uint8_t, kAnnouncementSize> makeAnnouncement(const AnnouncementValues& values);

// Offsets the server side reads.
inline constexpr int kAnnMaxPacketSize = 48;
inline constexpr int kAnnFrequency = 52;

}  // namespace qv::drv
