/*
 * Splits a byte stream into whole records and passes each to sink_. lengthAt works out a record's
 * length from its signature and header, take consumes the complete records in a buffer, and feed
 * joins records split across calls by holding the unfinished tail in buffer_. Bytes that cannot
 * start a record are skipped one at a time and counted in dropped_. Every record except an
 * announcement request is counted in records_.
 */
#include "host/core/RecordFramer.h"

#include <algorithm>

#include "driver/protocol/Wire.h"

namespace qv::host {

using namespace qv::drv::wire;

// Returns kNeedMore when too few bytes are present to decide, 0 when the bytes cannot start a
// record, and otherwise the record's full length. v2 and v3 headers carry their length at offset
// 4, and that length must be at least the v2 header size.
size_t RecordFramer::lengthAt(const uint8_t* p, size_t available) {
    if (available < 2)
        return kNeedMore;
    const uint16_t signature = get16(p);
    if (signature == kAnnouncementRequest)
        return kRequestSize;
    if (signature == kSignatureV1)
        return v1::kRecordSize;
    if (signature != kSignatureV2 && signature != kSignatureV3)
        return 0;
    if (available < kHeaderSize)
        return kNeedMore;
    if (get16(p + 2) == kBegin)
        return v2::kBeginSize;
    const uint16_t length = get16(p + 4);
    return length >= v2::kHeaderSize ? length : 0;
}

// Stops at an incomplete record and returns how many bytes it used, so the caller keeps the rest.
size_t RecordFramer::take(const uint8_t* p, size_t n) {
    size_t used = 0;
    while (used < n) {
        const size_t length = lengthAt(p + used, n - used);
        if (length == kNeedMore)
            break;
        if (length == 0) {
            ++dropped_;
            ++used;
            continue;
        }
        if (n - used < length)
            break;
        if (length != kRequestSize || get16(p + used) != kAnnouncementRequest)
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
    // While its start cannot be told yet it holds at most six bytes.
    while (!buffer_.empty()) {
        if (n == 0)
            return;
        const size_t length = lengthAt(buffer_.data(), buffer_.size());
        if (length == 0) {
            ++dropped_;
            buffer_.erase(buffer_.begin());
            continue;
        }
        // While the length is unknown, it asks first for the 2 signature bytes and then for the
        // header. Once the length is known, it asks for the rest of the record, so the buffer
        // never takes bytes past its record.
        const size_t want = length == kNeedMore ? (buffer_.size() < 2 ? 2 : kHeaderSize) : length;
        const size_t add = std::min(want - buffer_.size(), n);
        buffer_.insert(buffer_.end(), bytes, bytes + add);
        bytes += add;
        n -= add;
        if (length == kNeedMore || buffer_.size() < length)
            continue;
        if (length != kRequestSize || get16(buffer_.data()) != kAnnouncementRequest)
            ++records_;
        sink_(buffer_.data(), static_cast<uint16_t>(length));
        buffer_.clear();
    }
    // Whole records straight from the caller's bytes; only a tail is copied.
    const size_t used = take(bytes, n);
    // The unused tail becomes the new held-back record. It is copied because bytes points into the
    // caller's data.
    buffer_.assign(bytes + used, bytes + n);
}

}  // namespace qv::host
