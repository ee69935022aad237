#pragma once
// Cuts a byte stream back into the channel's records, for transports that do not
// keep the server's message boundaries (a static channel arrives in chunks, xrdp's
// channel is a plain stream). A record's length comes from its header: version 1 is
// a fixed 2013-byte record, a version-2/3 begin record is 274 bytes (its uLen is not
// read by the driver, so it is not trusted here either), every other version-2/3
// record carries its length in uLen. Bytes that cannot start a record (an unknown
// signature, a uLen below the header) are dropped one at a time until a known
// signature starts a record again; the count of dropped bytes is kept. The two bytes
// 36 01 (the announcement block's own first bytes) are the server asking for the
// announcement again: they go to the sink as a 2-byte message of their own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace qv::host {

class RecordFramer {
  public:
    using Sink = std::function<void(const uint8_t* record, uint16_t length)>;
    explicit RecordFramer(Sink sink) : sink_(std::move(sink)) {}

    // Takes the next bytes of the stream; whole records go to the sink at once, in order.
    void feed(const uint8_t* bytes, size_t n);
    // Forgets a partial record (a new connection starts a new stream).
    void reset() { buffer_.clear(); }

    // Bytes held back as the start of a record not yet complete.
    size_t pending() const { return buffer_.size(); }
    // Bytes dropped since construction because no record could start with them.
    uint64_t dropped() const { return dropped_; }
    uint64_t records() const { return records_; }

    // The length of the record (or request) that starts at p, given the bytes there:
    // 0 when none can start there, kNeedMore when too few bytes are there to tell.
    static size_t lengthAt(const uint8_t* p, size_t available);
    static constexpr size_t kNeedMore = SIZE_MAX;
    static constexpr size_t kHeaderSize = 6;
    static constexpr uint16_t kAnnouncementRequest = 0x0136;  // 36 01: 310, the block's size
    static constexpr size_t kRequestSize = 2;

  private:
    // Consumes whole records (and undroppable garbage) from p; returns the bytes used.
    size_t take(const uint8_t* p, size_t n);

    Sink sink_;
    std::vector<uint8_t> buffer_;
    uint64_t dropped_ = 0;
    uint64_t records_ = 0;
};

}  // namespace qv::host
