#pragma once
// Record layouts of the channel "CTXQVRX". Every record is packed and
// little-endian; every integer field is unsigned.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv::drv::wire {

inline constexpr uint16_t kSignatureV1 = 0x2821;
inline constexpr uint16_t kSignatureV2 = 0x2826;
inline constexpr uint16_t kSignatureV3 = 0x2829;

enum PacketType : uint16_t { kBegin = 1, kFlow = 2, kEnd = 3, kReplyV1 = 4 };

// Version-1 record "DataTransfer", used both ways.
namespace v1 {
inline constexpr size_t kSignature = 0;
inline constexpr size_t kPacketType = 2;
inline constexpr size_t kLen = 4;
inline constexpr size_t kReserved = 6;
inline constexpr size_t kStatus = 8;
inline constexpr size_t kData = 9;
inline constexpr size_t kDataSize = 2000;
inline constexpr size_t kDataBytes = 2009;
inline constexpr size_t kRecordSize = 2013;
inline constexpr size_t kMaxSizeText = 49;  // digits of the size in a begin text
}  // namespace v1

// Version-2/3 record "DataTransferV2" and its begin payload.
namespace v2 {
inline constexpr size_t kHeaderSize = 6;
inline constexpr size_t kFileName = 6;
inline constexpr size_t kFileNameSize = 260;
inline constexpr size_t kFileSize = 266;
inline constexpr size_t kUpdate = 270;
inline constexpr size_t kBeginSize = 274;
inline constexpr size_t kReplySize = 6;  // "Response": signature, 32-bit status
}  // namespace v2

inline uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace qv::drv::wire
