/*
 * Plays the server side of one transfer over a Link: it builds records, fixed-size for version 1
 * and header plus payload for versions 2 and 3, and sends a begin record, the file in flow records
 * and an end record, collecting replies. Versions 1 and 2 wait for a reply after every flow
 * record, version 3 only after begin and end. Before the transfer, the chosen fault can send
 * malformed records and count whether the client ignores or refuses them. TransferStats gathers
 * the records, replies, failures, bytes and seconds, and marks a transfer stopped half-way as
 * interrupted.
 */
#include "host/server/ServerSim.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "driver/protocol/Wire.h"

namespace qv::host {

using namespace qv::drv::wire;

namespace {
// Any protocol other than 1 or 2 gets the version-3 signature.
uint16_t signatureOf(int protocol) {
    return protocol == 1 ? kSignatureV1 : protocol == 2 ? kSignatureV2 : kSignatureV3;
}
}  // namespace

// Version 1 payloads fit the data area; versions 2 and 3 keep header plus payload within the
// 16-bit length field. A payload of 0 becomes 1, and 70000 for version 2 becomes 65535 minus the
// header.
ServerSim::ServerSim(Link& link, int protocol, size_t payload, uint32_t frequencyMs)
    : link_(link), protocol_(protocol), payload_(payload), frequencyMs_(frequencyMs) {
    if (protocol_ == 1)
        payload_ = std::clamp<size_t>(payload_, 1, v1::kDataSize);
    else
        payload_ = std::clamp<size_t>(payload_, 1, 65535 - v2::kHeaderSize);
}

// Version 1 carries "name,size" as text, so "a.pdf" of 5000 bytes becomes "a.pdf,5000". Both the
// text and the version 2/3 name are cut to leave at least one zero byte, and the size is cut to 32
// bits.
std::vector<uint8_t> ServerSim::beginRecord(int protocol, const std::string& name, uint64_t size,
                                            bool update) {
    if (protocol == 1) {
        std::vector<uint8_t> r(v1::kRecordSize, 0);
        put16(r.data() + v1::kSignature, kSignatureV1);
        put16(r.data() + v1::kPacketType, kBegin);
        put16(r.data() + v1::kLen, v1::kRecordSize);
        std::string text = name + "," + std::to_string(size);
        std::memcpy(r.data() + v1::kData, text.data(), std::min(text.size(), v1::kDataSize - 1));
        return r;
    }
    std::vector<uint8_t> r(v2::kBeginSize, 0);
    put16(r.data(), signatureOf(protocol));
    put16(r.data() + 2, kBegin);
    put16(r.data() + 4, v2::kBeginSize);
    std::memcpy(r.data() + v2::kFileName, name.data(), std::min(name.size(), v2::kFileNameSize - 1));
    put32(r.data() + v2::kFileSize, static_cast<uint32_t>(size));
    put32(r.data() + v2::kUpdate, update ? 1 : 0);
    return r;
}

std::vector<uint8_t> ServerSim::dataRecord(int protocol, uint16_t type, const uint8_t* bytes, size_t n) {
    std::vector<uint8_t> r;
    buildDataRecord(r, protocol, type, bytes, n);
    return r;
}

// For version 1, n must fit the data area; for versions 2 and 3, header plus n must stay under
// 65536, since it is stored as 16 bits. The whole header is rewritten, so a reused vector needs no
// clearing.
void ServerSim::buildDataRecord(std::vector<uint8_t>& r, int protocol, uint16_t type, const uint8_t* bytes,
                                size_t n) {
    if (protocol == 1) {
        r.assign(v1::kRecordSize, 0);
        put16(r.data() + v1::kSignature, kSignatureV1);
        put16(r.data() + v1::kPacketType, type);
        put16(r.data() + v1::kLen, v1::kRecordSize);
        if (n)
            std::memcpy(r.data() + v1::kData, bytes, n);
        put32(r.data() + v1::kDataBytes, static_cast<uint32_t>(n));
        return;
    }
    r.resize(v2::kHeaderSize + n);
    put16(r.data(), signatureOf(protocol));
    put16(r.data() + 2, type);
    put16(r.data() + 4, static_cast<uint16_t>(r.size()));
    if (n)
        std::memcpy(r.data() + v2::kHeaderSize, bytes, n);
}

void ServerSim::pace() {
    if (frequencyMs_)
        std::this_thread::sleep_for(std::chrono::milliseconds(frequencyMs_));
}

// Counts the record whether or not the link took it.
void ServerSim::deliver(const std::vector<uint8_t>& record, TransferStats& stats) {
    link_.send(record.data(), static_cast<uint16_t>(record.size()));
    ++stats.records;
}

// gotReply tells an absent reply apart from a refusal. Version 1 takes any reply long enough to
// hold its status, versions 2 and 3 only one of exactly the reply size; only status 1 is success.
bool ServerSim::collectReply(TransferStats& stats, bool* gotReply) {
    if (gotReply)
        *gotReply = false;
    if (!link_.reply(reply_, replyLimit_))
        return false;
    ++stats.replies;
    if (gotReply)
        *gotReply = true;
    const auto& b = reply_;
    if (protocol_ == 1) {
        return b.size() > v1::kStatus && get16(b.data()) == kSignatureV1 && get16(b.data() + 2) == kReplyV1 &&
               b[v1::kStatus] == 1;
    }
    return b.size() == v2::kReplySize && get16(b.data()) == signatureOf(protocol_) &&
           get32(b.data() + 2) == 1;
}

// Each malformed record is followed by one wait for a reply: none counts as ignored, a reply other
// than success counts as refused, and an accepted one counts neither.
void ServerSim::sendFaults(TransferStats& stats) {
    auto expectRefusal = [&](const std::vector<uint8_t>& rec, uint16_t deliveredLength) {
        link_.send(rec.data(), deliveredLength);
        bool got = false;
        bool ok = collectReply(stats, &got);
        if (!got)
            ++stats.ignored;
        else if (!ok)
            ++stats.refused;
    };
    const uint16_t sig = signatureOf(protocol_);
    switch (fault_) {
        case Fault::BadSignature: {
            std::vector<uint8_t> rec = dataRecord(protocol_, kFlow, nullptr, 0);
            rec[0] = 0x22;
            rec[1] = 0x28;
            expectRefusal(rec, static_cast<uint16_t>(rec.size()));
            break;
        }
        case Fault::Short: {
            std::vector<uint8_t> tiny = {static_cast<uint8_t>(sig), static_cast<uint8_t>(sig >> 8), kFlow, 0};
            expectRefusal(tiny, 4);
            std::vector<uint8_t> rec = dataRecord(protocol_, kEnd, nullptr, 0);
            if (protocol_ == 1) {
                expectRefusal(rec, 100);  // a version-1 record cut short
            } else {
                put16(rec.data() + 4, 3);  // uLen below the header
                expectRefusal(rec, static_cast<uint16_t>(rec.size()));
            }
            break;
        }
        case Fault::Long: {
            std::vector<uint8_t> data(64, 0x5A);
            std::vector<uint8_t> rec = dataRecord(protocol_, kEnd, data.data(), data.size());
            put16(rec.data() + 4, static_cast<uint16_t>(rec.size() + 100));  // claims more than arrives
            expectRefusal(rec, static_cast<uint16_t>(rec.size()));
            if (protocol_ == 1) {
                std::vector<uint8_t> over = dataRecord(1, kFlow, data.data(), data.size());
                put32(over.data() + v1::kDataBytes, 5000);  // nDataBytes beyond the record
                expectRefusal(over, static_cast<uint16_t>(over.size()));
            }
            break;
        }
        default:
            break;
    }
}

TransferStats ServerSim::send(const std::string& name, DataSource& source, uint64_t size, bool update) {
    TransferStats stats;
    stats.file = name;
    auto start = std::chrono::steady_clock::now();
    sendFaults(stats);

    // The PathName fault sends the name with a leading "../".
    const std::string sentName = fault_ == Fault::PathName ? "../" + name : name;
    // Records are built in place: the file bytes are read straight behind the header.
    const size_t header = protocol_ == 1 ? v1::kData : v2::kHeaderSize;
    // One buffer serves every record; for versions 2 and 3 the length passed to send says how much
    // of it goes out.
    std::vector<uint8_t> record(protocol_ == 1 ? v1::kRecordSize : v2::kHeaderSize + payload_);
    size_t dirty = 0;  // version 1: file bytes at the start of Data that may be nonzero
    auto fill = [&](uint16_t type, size_t want) {
        size_t got = want ? source.read(record.data() + header, want) : 0;
        if (protocol_ == 1) {
            // Data after the file bytes goes out zeroed; only what an earlier, longer
            // record left there needs clearing.
            if (dirty > got)
                std::fill(record.begin() + static_cast<std::ptrdiff_t>(header + got),
                          record.begin() + static_cast<std::ptrdiff_t>(header + dirty), 0);
            dirty = got;
            put16(record.data() + v1::kSignature, kSignatureV1);
            put16(record.data() + v1::kPacketType, type);
            put16(record.data() + v1::kLen, v1::kRecordSize);
            record[v1::kStatus] = 0;
            put32(record.data() + v1::kDataBytes, static_cast<uint32_t>(got));
            return std::make_pair(got, static_cast<uint16_t>(v1::kRecordSize));
        }
        put16(record.data(), signatureOf(protocol_));
        put16(record.data() + 2, type);
        put16(record.data() + 4, static_cast<uint16_t>(header + got));
        return std::make_pair(got, static_cast<uint16_t>(header + got));
    };
    auto send = [&](uint16_t length) {
        link_.send(record.data(), length);
        ++stats.records;
    };

    auto interrupted = [&] {
        stats.interrupted = true;
        stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return stats;
    };
    // Stop is checked before the begin, each flow and the end record; an interrupted transfer
    // returns the stats so far with their time.
    if (stopRequested())
        return interrupted();
    deliver(beginRecord(protocol_, sentName, size, update), stats);
    // The Early fault sends a flow record before the begin record's reply is collected.
    if (fault_ == Fault::Early) {
        // Sent before the begin record's reply was collected: the driver drops it.
        auto early = dataRecord(protocol_, kFlow, reinterpret_cast<const uint8_t*>("lost"), 4);
        link_.send(early.data(), static_cast<uint16_t>(early.size()));
        ++stats.records;
    }
    if (!collectReply(stats))
        ++stats.failures;
    pace();

    // Versions 2 and 3 carry the last bytes in the end record; version 1's end carries none.
    uint64_t left = size;
    // With 5000 bytes and a payload of 2000, version 1 sends flows of 2000, 2000 and 1000 and an
    // empty end, while versions 2 and 3 send two flows and an end holding 1000. A 2000-byte file
    // there sends no flow at all.
    while (protocol_ == 1 ? left > 0 : left > payload_) {
        if (stopRequested())
            return interrupted();
        auto [got, length] = fill(kFlow, static_cast<size_t>(std::min<uint64_t>(left, payload_)));
        // When the source ends early, the end record is still sent, holding whatever the last read
        // returns.
        if (got == 0)
            break;  // the file ended early
        send(length);
        stats.bytes += got;
        left -= got;
        if (protocol_ != 3 && !collectReply(stats))
            ++stats.failures;
        pace();
    }
    if (stopRequested())
        return interrupted();
    auto [got, length] = fill(kEnd, protocol_ == 1 ? 0 : static_cast<size_t>(left));
    send(length);
    stats.bytes += got;
    if (!collectReply(stats))
        ++stats.failures;
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return stats;
}

}  // namespace qv::host
