#include "host/core/RecordFramer.h"

#include <algorithm>

#include "driver/protocol/Wire.h"

namespace qv::host {

using namespace qv::drv::wire;

size_t RecordFramer::recordLength(const uint8_t* header) {
    const uint16_t signature = get16(header);
    if (signature == kSignatureV1)
        return v1::kRecordSize;
    if (signature != kSignatureV2 && signature != kSignatureV3)
        return 0;
    if (get16(header + 2) == kBegin)
        return v2::kBeginSize;
    const uint16_t length = get16(header + 4);
    return length >= v2::kHeaderSize ? length : 0;
}

size_t RecordFramer::take(const uint8_t* p, size_t n) {
    size_t used = 0;
    while (n - used >= kHeaderSize) {
        const size_t length = recordLength(p + used);
        if (length == 0) {
            ++dropped_;
            ++used;
            continue;
        }
        if (n - used < length)
            break;
        ++records_;
        sink_(p + used, static_cast<uint16_t>(length));
        used += length;
    }
    return used;
}

void RecordFramer::feed(const uint8_t* bytes, size_t n) {
    if (!bytes)
        return;
    // First complete the record held back from earlier bytes, copying only what it lacks.
    // While its header is unreadable it holds at most six bytes.
    while (!buffer_.empty()) {
        if (n == 0)
            return;
        if (buffer_.size() < kHeaderSize) {
            const size_t add = std::min(kHeaderSize - buffer_.size(), n);
            buffer_.insert(buffer_.end(), bytes, bytes + add);
            bytes += add;
            n -= add;
            if (buffer_.size() < kHeaderSize)
                return;
        }
        const size_t length = recordLength(buffer_.data());
        if (length == 0) {
            ++dropped_;
            buffer_.erase(buffer_.begin());
            continue;
        }
        const size_t add = std::min(length - buffer_.size(), n);
        buffer_.insert(buffer_.end(), bytes, bytes + add);
        bytes += add;
        n -= add;
        if (buffer_.size() < length)
            return;
        ++records_;
        sink_(buffer_.data(), static_cast<uint16_t>(length));
        buffer_.clear();
    }
    // Whole records straight from the caller's bytes; only a tail is copied.
    const size_t used = take(bytes, n);
    buffer_.assign(bytes + used, bytes + n);
}

}  // namespace qv::host
