#pragma once
// The client end of the channel: takes each record the host delivers, hands its
// file operation to the transfer sink and keeps at most one reply for the next poll.
// Every record is checked against the length the host reports before a field is read.
#include <cstdint>
#include <memory>

#include "driver/protocol/HostOutput.h"
#include "driver/protocol/TraceLog.h"
#include "driver/protocol/TransferSink.h"

namespace qv::drv {

// Codes returned by sendPending besides the host's own.
inline constexpr int kNothingToSend = 21;
inline constexpr int kNoRoom = 30;

class Receiver {
  public:
    Receiver(TransferSink& sink, TraceLog& log);
    ~Receiver();

    // Allocates the reply buffer for a host maximum write size; false when out of memory.
    bool open(uint16_t hostMaxWrite);
    void release();
    uint16_t maxDataSize() const { return maxDataSize_; }

    void arrival(const uint8_t* record, uint16_t hostLength);
    // Hands the pending reply to the host: 0 sent, 21 nothing pending, 30 no room,
    // else the host's code (the reply then stays pending).
    int sendPending(HostOutput& out, uint16_t channel);

    bool replyPending() const { return replyPending_; }
    int lastVersion() const { return version_; }

  private:
    void processV1(const uint8_t* record, uint16_t hostLength);
    void processV2(const uint8_t* record, uint16_t hostLength, int version);
    void refuseV1(const uint8_t* record, uint16_t hostLength, const char* why);
    void queueV2(uint16_t signature, uint32_t status);

    TransferSink& sink_;
    TraceLog& log_;
    std::unique_ptr<uint8_t[]> reply_;
    uint16_t maxDataSize_ = 0;
    uint16_t hostMaxWrite_ = 0;
    bool replyPending_ = false;
    int version_ = 1;
    // Whether the trace was on when the record being processed arrived: asked once per
    // record, as the lines of every record would otherwise each ask again.
    bool tracing_ = false;
    bool pollLoggedV1_ = false;
    bool pollLoggedV2_ = false;
};

}  // namespace qv::drv
