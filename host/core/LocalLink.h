#pragma once
// The link of a server that runs in the host's own process (vchost): a record is
// delivered to the driver at once, and a reply is whatever the driver commits at
// the poll made when the server asks for it. Nothing is ever waited for.
#include "host/core/HostCore.h"
#include "host/server/Link.h"

namespace qv::host {

class LocalLink final : public Link {
  public:
    explicit LocalLink(HostCore& host) : host_(host) {}
    bool send(const uint8_t* record, uint16_t length) override {
        host_.deliver(record, length);
        return true;
    }
    bool reply(std::vector<uint8_t>& out, std::chrono::milliseconds) override {
        return host_.poll() == 0 && host_.takeReply(out);
    }

  private:
    HostCore& host_;
};

}  // namespace qv::host
