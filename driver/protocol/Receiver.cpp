/*
 * Takes each record the host delivers. arrival picks the version from the signature, then
 * processV1 or processV2 checks every field against the reported length, hands the file operation
 * to the TransferSink and queues one reply in reply_. sendPending later writes that reply through
 * HostOutput in the order reserve, header, bytes, commit. Only one reply is held, so records
 * arriving before it is sent are dropped, and arrival and sendPending must alternate. open must
 * succeed before any record is processed; release frees the buffer and forgets any pending reply.
 */
#include "driver/protocol/Receiver.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "driver/protocol/Wire.h"

namespace qv::drv {

using namespace wire;

namespace {
// The reply buffer always holds a whole version-1 record, whatever the host's
// maximum: only the length sent is bounded by the maximum.
constexpr size_t kReplyCapacity = v1::kRecordSize;
// The most a reply may carry: with its 4-byte header it must fit a 16-bit length.
constexpr size_t kMaxReplyData = 0xFFFF - 4;

// True only for a non-empty run of ASCII digits: "512" passes, while "" and "12a" fail.
bool isDecimal(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

Receiver::Receiver(TransferSink& sink, TraceLog& log) : sink_(sink), log_(log) {}
Receiver::~Receiver() = default;

bool Receiver::open(uint16_t hostMaxWrite) {
    hostMaxWrite_ = hostMaxWrite;
    // The maximum data size is one less than the host maximum, so 2048 gives 2047; a maximum of 0
    // gives 0 instead of wrapping to 65535.
    maxDataSize_ = static_cast<uint16_t>(hostMaxWrite > 0 ? hostMaxWrite - 1 : 0);
    // With a host maximum of 1000 the buffer is still 2013 bytes, so every reply layout fits it.
    size_t capacity = std::max<size_t>(maxDataSize_, kReplyCapacity);
    reply_.reset(new (std::nothrow) uint8_t[capacity]);
    if (!reply_)
        return false;
    // This zeroing keeps the version-1 Data area zero for good, because replies only ever write
    // the header, the byte count and the first 6 bytes.
    std::memset(reply_.get(), 0, capacity);
    replyPending_ = false;
    return true;
}

void Receiver::release() {
    reply_.reset();
    replyPending_ = false;
}

void Receiver::arrival(const uint8_t* record, uint16_t hostLength) {
    // A record that arrives while the previous reply is unsent never reaches the sink and gets no
    // reply of its own.
    if (replyPending_) {
        tracef(log_, "ICADataArrival - Error: not all data was sent");
        return;
    }
    // Without open, or after release, there is no reply buffer, so the record is not processed.
    if (!reply_) {
        tracef(log_, "ICADataArrival - channel not open, record ignored");
        return;
    }
    uint8_t head[4] = {};
    // Copies at most 4 bytes, for the trace only, so a short record is never read past hostLength;
    // the missing bytes show as zero.
    std::memcpy(head, record, std::min<size_t>(hostLength, 4));
    if (hostLength < 2) {
        tracef(log_, "ICADataArrival, Packet Length = %d - record too short for a signature, ignored",
               hostLength);
        return;
    }
    const uint16_t signature = get16(record);
    const char* found = nullptr;
    int version = 0;
    if (signature == kSignatureV1) {
        found = " - Version 1 Signature Found.";
        version = 1;
    } else if (signature == kSignatureV2) {
        found = " - Version 2 Signature Found.";
        version = 2;
    } else if (signature == kSignatureV3) {
        found = " - Version 3 Signature Found.";
        version = 3;
    } else {
        return;  // unknown signature: ignored without a trace or a reply
    }
    tracing_ = log_.enabled();
    if (tracing_)
        tracef(log_, "ICADataArrival, Packet Length = %d, pData = [%x][%x][%x][%x]%s", hostLength, head[0],
           head[1], head[2], head[3], found);
    // version_ changes only when the signature is recognised, and sendPending uses it to choose
    // the reply length.
    version_ = version;
    if (version == 1)
        processV1(record, hostLength);
    else
        processV2(record, hostLength, version);
}

// A refusal keeps the version-1 reply shape with status 0: the signature, type 4, the cut length
// and, when they were delivered, the 2 reserved bytes echoed back.
void Receiver::refuseV1(const uint8_t* record, uint16_t hostLength, const char* why) {
    tracef(log_, "ICADataArrival - version 1 record refused: %s", why);
    uint8_t* r = reply_.get();
    std::memset(r, 0, v1::kData);
    // The full record size is cut to the host's limit: a host maximum of 1000 gives 999.
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>({v1::kRecordSize, maxDataSize_, kMaxReplyData}));
    put16(r + v1::kSignature, kSignatureV1);
    put16(r + v1::kPacketType, kReplyV1);
    put16(r + v1::kLen, n);
    // The reserved bytes at offsets 6 and 7 are echoed only when the record reached that far.
    if (hostLength >= v1::kReserved + 2)
        std::memcpy(r + v1::kReserved, record + v1::kReserved, 2);
    r[v1::kStatus] = 0;
    replyPending_ = true;
    tracef(log_, "ICADataArrival - data queued up, len %d ", n);
}

void Receiver::processV1(const uint8_t* record, uint16_t hostLength) {
    // The length checks come first, so the fields read next, at offsets 4 and 2009, lie inside
    // what arrived.
    if (hostLength < v1::kRecordSize)
        return refuseV1(record, hostLength, "shorter than 2013 bytes");
    const uint16_t uLen = get16(record + v1::kLen);
    const uint32_t nDataBytes = get32(record + v1::kDataBytes);
    if (tracing_)
        tracef(log_, "pDataTransfer->uLen=%d B, gusMaxDataSize=%d B, pDataTransfer->nDataBytes=%dB", uLen,
           maxDataSize_, static_cast<int>(nDataBytes));
    if (uLen > hostLength)
        return refuseV1(record, hostLength, "uLen above the received length");
    if (uLen < v1::kRecordSize)
        return refuseV1(record, hostLength, "uLen below 2013 bytes");
    // nDataBytes sets how many bytes are appended from Data, so it may not exceed the 2000-byte
    // area.
    if (nDataBytes > v1::kDataSize)
        return refuseV1(record, hostLength, "nDataBytes above 2000");

    const uint16_t packetType = get16(record + v1::kPacketType);
    std::string_view name, sizeText;
    if (packetType == kBegin) {
        const char* text = reinterpret_cast<const char*>(record + v1::kData);
        // The text must end with a NUL inside the 2000 bytes of Data; the search never goes
        // further.
        const void* nul = std::memchr(text, 0, v1::kDataSize);
        if (!nul)
            return refuseV1(record, hostLength, "begin text without its end");
        std::string_view all(text, static_cast<const char*>(nul) - text);
        // The split is at the first comma: "a,b.ppf,512" gives the name "a" and the size
        // "b.ppf,512", which then fails the digit check.
        size_t comma = all.find(',');
        if (comma == std::string_view::npos)
            return refuseV1(record, hostLength, "begin text without a comma");
        name = all.substr(0, comma);
        sizeText = all.substr(comma + 1);
        if (sizeText.size() > v1::kMaxSizeText || !isDecimal(sizeText))
            return refuseV1(record, hostLength, "file size is not 1 to 49 decimal digits");
    }

    // The reply is the record turned round, cut to what the host can take. Its
    // Data always goes back zeroed, so only the header is copied: the reply
    // buffer's Data area is kept zero from open on.
    uint8_t* r = reply_.get();
    // uLen is cut to the host's limit and to 65531, so the reply plus its 4-byte header fits in 16
    // bits; uLen 2013 with a maximum of 2048 stays 2013.
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>({uLen, maxDataSize_, kMaxReplyData}));
    std::memcpy(r, record, v1::kData);
    put16(r + v1::kLen, n);
    if (tracing_) {
        tracef(log_, "pResponse->uLen=%d B, gusMaxDataSize=%d B, pResponse->nDataBytes=%d B", n, maxDataSize_,
               static_cast<int>(nDataBytes));
    }

    // Unknown packet types are still answered, but they cause no sink call.
    switch (packetType) {
        case kBegin:
            tracef(log_, "Data recieved in Begin Package is [%.*s,%.*s]", static_cast<int>(name.size()),
                   name.data(), static_cast<int>(sizeText.size()), sizeText.data());
            sink_.beginV1(name, sizeText);
            break;
        case kFlow:
            sink_.append(record + v1::kData, nDataBytes, 1);
            break;
        case kEnd:
            sink_.finishV1();
            break;
        default:
            break;
    }

    // Status 1, a byte count of 0 and type 4 overwrite the copied header, which turns the request
    // into its reply.
    r[v1::kStatus] = 1;
    put32(r + v1::kDataBytes, 0);
    put16(r + v1::kPacketType, kReplyV1);
    replyPending_ = true;
    if (tracing_)
        tracef(log_, "ICADataArrival - data queued up, len %d ", n);
}

// The version-2/3 reply is 6 bytes, the signature followed by a 32-bit status.
void Receiver::queueV2(uint16_t signature, uint32_t status) {
    uint8_t* r = reply_.get();
    put16(r, signature);
    put32(r + 2, status);
    replyPending_ = true;
    if (tracing_)
        tracef(log_, "ICADataArrival - data queued up, len %d ", 4);
}

void Receiver::processV2(const uint8_t* record, uint16_t hostLength, int version) {
    const uint16_t signature = version == 2 ? kSignatureV2 : kSignatureV3;
    // Which records are answered: every version-2 record; version 3 only begin and end.
    auto answered = [&](uint16_t type) { return version == 2 || type == kBegin || type == kEnd; };
    // A refusal always queues status 0 for version 2. Version 3 is answered only when the type
    // could be read and is begin or end, so a 4-byte version-3 begin is answered but a 3-byte
    // record is not.
    auto refuse = [&](uint16_t type, bool typeKnown, const char* why) {
        tracef(log_, "ICADataArrival - version %d record refused: %s", version, why);
        if (version == 2 || (typeKnown && answered(type)))
            queueV2(signature, 0);
    };
    if (hostLength < v2::kHeaderSize) {
        bool typeKnown = hostLength >= 4;
        return refuse(typeKnown ? get16(record + 2) : 0, typeKnown, "shorter than its 6-byte header");
    }
    const uint16_t packetType = get16(record + 2);
    const uint16_t uLen = get16(record + 4);
    if (tracing_)
        tracef(log_, "pDataTransferV2->uLen=%d B, gusMaxDataSize=%d B", uLen, maxDataSize_);

    uint32_t status = 1;
    switch (packetType) {
        case kBegin: {
            // The begin record's uLen is not read; its fields must lie within what arrived.
            if (hostLength < v2::kBeginSize)
                return refuse(packetType, true, "begin record shorter than 274 bytes");
            const char* text = reinterpret_cast<const char*>(record + v2::kFileName);
            const void* nul = std::memchr(text, 0, v2::kFileNameSize);
            if (!nul)
                return refuse(packetType, true, "file name without its end");
            std::string_view name(text, static_cast<const char*>(nul) - text);
            sink_.beginV2(name, get32(record + v2::kFileSize), get32(record + v2::kUpdate) != 0);
            break;
        }
        case kFlow:
        case kEnd: {
            // Flow and end carry uLen minus 6 data bytes, and uLen must lie between 6 and
            // hostLength, so uLen 9 gives 3 bytes.
            if (uLen > hostLength)
                return refuse(packetType, true, "uLen above the received length");
            if (uLen < v2::kHeaderSize)
                return refuse(packetType, true, "uLen below 6");
            const size_t n = uLen - v2::kHeaderSize;
            if (tracing_)
                tracef(log_, "Bytes to be written=%ldB", static_cast<long>(n));
            bool ok = packetType == kFlow ? sink_.append(record + v2::kHeaderSize, n, version)
                                          : sink_.finishV2(record + v2::kHeaderSize, n);
            // A failed write is not refused; it is reported as status 0 in the reply.
            if (!ok)
                status = 0;
            break;
        }
        default:
            break;
    }
    // Version-3 flow records are handled but never answered, so no reply is pending after them.
    if (answered(packetType))
        queueV2(signature, status);
}

int Receiver::sendPending(HostOutput& out, uint16_t channel) {
    // "DriverPoll entered" is logged once for the first poll under version 1 and once for the
    // first under version 2. Since version_ starts at 1, a poll before any record counts as
    // version 1; version 3 never logs the line.
    if ((version_ == 1 && !pollLoggedV1_) || (version_ == 2 && !pollLoggedV2_)) {
        tracef(log_, "DriverPoll entered");
        (version_ == 1 ? pollLoggedV1_ : pollLoggedV2_) = true;
    }
    if (!replyPending_ || !reply_)
        return kNothingToSend;
    // Version 1 sends the length stored in its reply header; versions 2 and 3 always send 6 bytes.
    const uint16_t n = version_ == 1 ? get16(reply_.get() + v1::kLen) : static_cast<uint16_t>(v2::kReplySize);
    if (n > hostMaxWrite_) {
        // A host whose maximum write cannot carry even a reply: nothing is sent beyond it.
        tracef(log_, "DriverPoll - reply of %d bytes dropped: the host's maximum write size is %d", n,
               hostMaxWrite_);
        // The reply is discarded: no later poll could send it, and while it stayed pending every
        // later record would be dropped.
        replyPending_ = false;
        return kNoRoom;
    }
    // Counted in full width: the reply and its 4-byte header always fit the 16-bit length.
    const uint32_t reserved = uint32_t{n} + 4;
    // A refused reservation returns kNoRoom but leaves the reply pending for the next poll.
    if (reserved > 0xFFFF || out.reserve(static_cast<uint16_t>(reserved)) != 0)
        return kNoRoom;
    int rc = out.appendHeader(channel, n);
    if (rc == 0)
        rc = out.appendBytes(reply_.get(), n);
    if (rc == 0)
        rc = out.commit();
    // A host failure after reserve returns the host's code and leaves the reply pending, so the
    // whole reply is sent again on the next poll.
    if (rc != 0)
        return rc;
    replyPending_ = false;
    return 0;
}

}  // namespace qv::drv
