#pragma once
// What the server side needs of a channel: send one record, and wait for the next
// reply from the client for at most a given time. vchost's link hands the records
// straight to a host core in the same process; the RDP links carry them over a real
// virtual channel.
#include <chrono>
#include <cstdint>
#include <vector>

namespace qv::host {

class Link {
  public:
    virtual ~Link() = default;
    // Sends one record; false when the channel is gone.
    virtual bool send(const uint8_t* record, uint16_t length) = 0;
    // Puts the next reply into out (its storage is reused); false when none came within
    // the limit (or the channel is gone).
    virtual bool reply(std::vector<uint8_t>& out, std::chrono::milliseconds limit) = 0;
};

}  // namespace qv::host
