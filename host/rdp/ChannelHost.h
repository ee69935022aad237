#pragma once
// The driver's host inside an RDP client: one thread of its own makes every call
// into the driver (Load, open, info, each arrival and its poll, close, unload), fed
// by a queue from whatever thread the client calls the channel on. Bytes from the
// server are framed into records; the announcement block goes to the server as the
// first message after open, and each committed reply as one message after it.
// Opening and closing never block the client's thread for longer than a set limit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::host {

class ChannelHost {
  public:
    struct Options {
        std::string driverPath;
        uint16_t maxWrite = 2048;
        std::string configIni;  // the engine configuration the driver reads ("log" of [Quorvex])
        std::chrono::milliseconds closeLimit{5000};
        size_t queueLimit = 8u << 20;  // bytes from the server waiting for the driver thread
    };
    // The add-in's words after its name: driver:PATH, config:FILE, maxwrite:N (others are
    // ignored). The driver defaults to the installed one.
    static Options optionsFrom(const std::vector<std::string>& words);
    static constexpr const char* kDefaultDriver = "/opt/quorvex/vdQuorvex6.dll";

    // Sends one message to the server; called on the driver thread.
    using Writer = std::function<bool(const uint8_t* bytes, size_t n)>;
    using Logger = std::function<void(const std::string& line)>;

    ChannelHost(Options options, Writer writer, Logger logger);
    // Unloads the driver; waits at most the close limit for the driver thread.
    ~ChannelHost();
    ChannelHost(const ChannelHost&) = delete;
    ChannelHost& operator=(const ChannelHost&) = delete;

    // The channel is open: load the driver (the first time), open it and announce it.
    void open();
    // Bytes from the server, in the order they came; copied. Blocks while the queue is
    // full, at most the close limit; a driver that stays behind that long loses the rest
    // of the connection's bytes (never a part of them). messageEnds is false for a piece
    // the client knows more of the same message follows (a static channel's chunks before
    // the last): the driver thread then sleeps on until the rest is there (or is late), so
    // a message costs a hand-over or two, not one per chunk.
    void data(const uint8_t* bytes, size_t n, bool messageEnds = true);
    // The channel is closed: close the driver (the close handshake). Returns false when
    // the driver thread did not finish within the close limit; it goes on by itself.
    bool close();

    struct Counters {
        uint64_t records = 0;
        uint64_t replies = 0;
        uint64_t dropped = 0;  // bytes that started no record
        uint64_t lost = 0;     // bytes given up because the driver thread stayed behind
    };
    Counters counters() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv::host
