#pragma once
// The link of a server side that runs inside an xrdp session: the channel is opened
// through xrdp's libxrdpapi (loaded at run time; the session's chansrv carries it to
// the client). xrdp's channel is a byte stream both ways, so writes are looped until
// every byte went out and the client's messages are cut apart again: the first is the
// 310-byte announcement block, then version-1 replies (uLen long) and 6-byte
// version-2/3 replies.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/server/Link.h"

namespace qv::host {

// Cuts the client's byte stream into its messages.
class ReplyFramer {
  public:
    void feed(const uint8_t* bytes, size_t n) { buffer_.insert(buffer_.end(), bytes, bytes + n); }
    // The next whole message, if one is there.
    std::optional<std::vector<uint8_t>> next();
    uint64_t dropped() const { return dropped_; }

  private:
    std::vector<uint8_t> buffer_;
    uint64_t dropped_ = 0;
};

class XrdpLink final : public Link {
  public:
    XrdpLink();
    ~XrdpLink() override;
    XrdpLink(const XrdpLink&) = delete;
    XrdpLink& operator=(const XrdpLink&) = delete;

    // Opens the static channel "CTXQVRX" of the session this process runs in.
    bool open(std::string* error);
    // Asks the client for its announcement block (the two bytes 36 01) and waits for it.
    std::optional<std::vector<uint8_t>> announcement(std::chrono::milliseconds limit);
    bool send(const uint8_t* record, uint16_t length) override;
    bool reply(std::vector<uint8_t>& out, std::chrono::milliseconds limit) override;
    bool sendRaw(const uint8_t* bytes, size_t length);
    void close();

  private:
    std::optional<std::vector<uint8_t>> next(std::chrono::milliseconds limit, bool announcement);
    struct Api;
    Api* api_ = nullptr;
    void* channel_ = nullptr;
    ReplyFramer framer_;
    std::vector<uint8_t> readBuffer_;  // kept between reads
};

}  // namespace qv::host
