#pragma once
// A small RDP server on libfreerdp-server for the server side's tests and demo: it
// listens on one address, takes one client, opens the channel "CTXQVRX" (static, or
// dynamic over drdynvc) once the session is active, and is the link the server side
// sends its records over. The client's first message after the open is the driver's
// announcement block; every later message is a reply.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/server/Link.h"

namespace qv::host {

class RdpServer final : public Link {
  public:
    struct Options {
        std::string address = "127.0.0.1";
        uint16_t port = 3389;
        std::string certificate;  // PEM certificate and key for TLS
        std::string key;
        bool dynamic = false;
    };

    RdpServer();
    ~RdpServer() override;
    RdpServer(const RdpServer&) = delete;
    RdpServer& operator=(const RdpServer&) = delete;

    bool listen(const Options& options, std::string* error);
    // Waits until a client has connected, the channel is open and the announcement came.
    bool waitForChannel(std::chrono::milliseconds limit, std::vector<uint8_t>* announcement,
                        std::string* error);
    bool send(const uint8_t* record, uint16_t length) override;
    bool reply(std::vector<uint8_t>& out, std::chrono::milliseconds limit) override;
    // Sends raw bytes as one message (a faulty server: no record boundaries kept).
    bool sendRaw(const uint8_t* bytes, size_t length);
    // Ends the session from the server's side and stops serving.
    void disconnect();
    bool clientGone() const { return gone_; }

    struct Peer;  // the FreeRDP side, known only to the implementation

  private:
    void run();

    Options options_;
    std::unique_ptr<Peer> peer_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> gone_{false};
    std::atomic<void*> channel_{nullptr};
    std::vector<uint8_t> readBuffer_;  // one message as the channel hands it over, kept between replies
};

}  // namespace qv::host
