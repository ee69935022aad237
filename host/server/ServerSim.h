#pragma once
// The server side: sends a file as one transfer in protocol version 1, 2 or 3 with
// the flow control the version requires, over a link, and checks the replies.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/server/Link.h"

namespace qv::host {

class DataSource {
  public:
    virtual ~DataSource() = default;
    // Fills up to n bytes; returns how many (0 at the end).
    virtual size_t read(uint8_t* buffer, size_t n) = 0;
};

enum class Fault {
    None,
    Early,         // a flow record before the begin record's reply was collected
    BadSignature,  // a record signed 22 28 before the begin
    Short,         // records shorter than their format before the begin
    Long,          // a record whose uLen exceeds what the host delivers, before the begin
    PathName,      // the file name carries a folder part
};

struct TransferStats {
    std::string file;
    uint64_t bytes = 0;
    uint64_t records = 0;
    uint64_t replies = 0;
    uint64_t failures = 0;     // replies that report a failed write, or missing replies
    uint64_t refused = 0;      // fault records answered with status 0
    uint64_t ignored = 0;      // fault records that got no reply
    bool interrupted = false;  // a stop request ended the transfer before its end record
    double seconds = 0;
};

class ServerSim {
  public:
    // payload: bytes of file data per record (versions 2 and 3: the record is 6 bytes more;
    // version 1 carries at most 2000).
    ServerSim(Link& link, int protocol, size_t payload, uint32_t frequencyMs);
    // How long a reply may take to come (a link in the same process never waits).
    void setReplyLimit(std::chrono::milliseconds limit) { replyLimit_ = limit; }
    void setFault(Fault fault) { fault_ = fault; }
    // Asked before each record: when it returns true the transfer stops there, after the
    // record before it (and its reply) is done; no end record is sent.
    void setStopRequest(std::function<bool()> stop) { stop_ = std::move(stop); }
    TransferStats send(const std::string& name, DataSource& source, uint64_t size, bool update = false);

    static std::vector<uint8_t> beginRecord(int protocol, const std::string& name, uint64_t size,
                                            bool update);
    static std::vector<uint8_t> dataRecord(int protocol, uint16_t type, const uint8_t* bytes, size_t n);
    static void buildDataRecord(std::vector<uint8_t>& record, int protocol, uint16_t type,
                                const uint8_t* bytes, size_t n);

  private:
    void deliver(const std::vector<uint8_t>& record, TransferStats& stats);
    void pace();
    // Polls for the reply to the record just sent; false when none came or it reports a failure.
    bool collectReply(TransferStats& stats, bool* gotReply = nullptr);
    void sendFaults(TransferStats& stats);

    Link& link_;
    std::chrono::milliseconds replyLimit_{10000};
    int protocol_;
    size_t payload_;
    uint32_t frequencyMs_;
    bool stopRequested() const { return stop_ && stop_(); }

    Fault fault_ = Fault::None;
    std::function<bool()> stop_;
    std::vector<uint8_t> reply_;  // the last reply; its storage is reused for the next
};

}  // namespace qv::host
