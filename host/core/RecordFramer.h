#pragma once
// Cuts a byte stream back into the channel's records, for transports that do not
// keep the server's message boundaries (a static channel arrives in chunks, xrdp's
// channel is a plain stream). A record's length comes from its header: version 1 is
// a fixed 2013-byte record, a version-2/3 begin record is 274 bytes (its uLen is not
// read by the driver, so it is not trusted here either), every other version-2/3
// record carries its length in uLen. Bytes that cannot start a record (an unknown
// signature, a uLen below the header) are dropped one at a time until a known
// signature starts a record again; the count of dropped bytes is kept.
#include <cstddef>
#include <cstdint>
#include <functional>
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

    // The length of the record whose first six bytes are given, or 0 when no record
    // can start there.
    static size_t recordLength(const uint8_t* header);
    static constexpr size_t kHeaderSize = 6;

  private:
    // Consumes whole records (and undroppable garbage) from p; returns the bytes used.
    size_t take(const uint8_t* p, size_t n);

    Sink sink_;
    std::vector<uint8_t> buffer_;
    uint64_t dropped_ = 0;
    uint64_t records_ = 0;
};

}  // namespace qv::host
