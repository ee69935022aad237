// rdpsim: the server side over a real RDP connection. A small RDP server on
// libfreerdp-server listens on loopback, takes one client (xfreerdp with the add-in
// "ctxqvrx"), opens the channel "CTXQVRX", reads the driver's announcement and sends
// each FILE as one transfer, like vchost does in one process. One JSON line per
// transfer, then a summary.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/protocol/Announcement.h"
#include "driver/protocol/Wire.h"
#include "host/server/FileSource.h"
#include "host/server/RdpServer.h"
#include "host/server/ServerSim.h"
#include "host/server/XrdpLink.h"

namespace {

// Set by the SIGTERM and SIGINT handler. It is read by the simulator's stop request and by the
// hold loop, and is volatile sig_atomic_t so the handler's write is seen there.
volatile sig_atomic_t gStop = 0;
void onStop(int) {
    gStop = 1;
}

// Printed to stdout on --help and to stderr after any argument error. The exit statuses it lists
// are the ones main returns.
constexpr const char* kUsage =
    "usage: rdpsim --cert FILE --key FILE [options] FILE...\n"
    "\n"
    "  --port N            the loopback port to listen on (default 3389)\n"
    "  --dynamic           open \"CTXQVRX\" as a dynamic channel (the client uses /dvc:ctxqvrx)\n"
    "  --xrdp              run inside an xrdp session: the channel is the session's (libxrdpapi),\n"
    "                      no server of our own; --cert, --key and --port are not needed\n"
    "  --protocol 1|2|3    protocol version of the records (default 3)\n"
    "  --packet N          record size, instead of the MaxPacketSize the driver announces\n"
    "  --wait S            how long to wait for the client and its announcement (default 60)\n"
    "  --hold S            keep the session S seconds after the last transfer (SIGTERM ends it)\n"
    "  --split N           send every record in messages of N bytes (1: split at every byte)\n"
    "  --garbage N         send N bytes that start no record before each transfer\n"
    "  --oversize          send one 70000-byte message before each transfer\n"
    "  --badsig            send a record with an unknown signature before each transfer\n"
    "  --cut-after N       end the session once N bytes of records went out (closed mid-file)\n"
    "\n"
    "Exit status: 0 every transfer succeeded; 1 a reply reported a failure, a reply did not\n"
    "come or a FILE could not be read; 2 bad arguments; 3 no client opened the channel.\n";

// Zero in packet means the record size comes from the driver's announced MaxPacketSize. Zero in
// split, garbage or cutAfter turns that fault off, which is why their options only accept values
// of 1 or more.
struct Args {
    qv::host::RdpServer::Options server;
    int protocol = 3;
    size_t packet = 0;
    double wait = 60, hold = 0;
    size_t split = 0, garbage = 0, cutAfter = 0;
    bool oversize = false, badsig = false, xrdp = false;
    std::vector<std::string> files;
};

// Succeeds only when strtod consumes the whole text and the value lies in [lo, hi], both ends
// included. A null text (an option given as the last argument) or an empty text fails. For example
// "80x" fails on the trailing 'x', and a NaN fails the range test.
bool number(const char* text, double lo, double hi, double* out) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (*end || !(v >= lo && v <= hi))
        return false;
    *out = v;
    return true;
}

// The server's own faults on top of the link: records cut into small messages, and the
// session ended once a number of bytes went out.
using RawSend = std::function<bool(const uint8_t*, size_t)>;

// Wraps the real channel. Every record passed to send adds to the byte count that cut() checks,
// while replies go straight to the inner link.
class FaultLink final : public qv::host::Link {
  public:
    FaultLink(qv::host::Link& inner, RawSend raw, size_t split, size_t cutAfter)
        : inner_(inner), raw_(std::move(raw)), split_(split), cutAfter_(cutAfter) {}
    bool send(const uint8_t* record, uint16_t length) override {
        // Counted before sending and whether or not the send succeeds, so cut() reflects every
        // byte of record handed over, including a partly sent one.
        sent_ += length;
        if (!split_)
            return inner_.send(record, length);
        // With split set, the record bypasses the inner link's send and goes out in raw pieces of
        // at most split_ bytes. For example, a 10-byte record with split 4 goes out as 4, 4 and 2
        // bytes. The first failed piece ends the record with false.
        for (size_t at = 0; at < length; at += split_)
            if (!raw_(record + at, std::min<size_t>(split_, length - at)))
                return false;
        return true;
    }
    bool reply(std::vector<uint8_t>& out, std::chrono::milliseconds limit) override {
        return inner_.reply(out, limit);
    }
    // Zero cutAfter disables the cut. For example, with cutAfter 1000 and 506-byte records, sent_
    // is 1012 after the second record, so cut() turns true and the stop request ends the transfer.
    bool cut() const { return cutAfter_ && sent_ >= cutAfter_; }

  private:
    qv::host::Link& inner_;
    RawSend raw_;
    size_t split_, cutAfter_;
    uint64_t sent_ = 0;
};

// The whole line goes out in one write call, and the result of write is ignored.
void out(const std::string& line) {
    std::string l = line + "\n";
    ssize_t n = ::write(STDOUT_FILENO, l.data(), l.size());
    (void)n;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        // v is the following argument, or null at the end. Options that take a value move i past
        // it only once it is accepted.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        double n = 0;
        auto bad = [&] {
            std::fprintf(stderr, "rdpsim: bad or missing value for %s\n%s", k.c_str(), kUsage);
            return 2;
        };
        // --cert or --key given as the last argument has no value, so it falls through to the
        // unknown-option branch instead of bad().
        if (k == "--cert" && v) {
            a.server.certificate = v, ++i;
        } else if (k == "--key" && v) {
            a.server.key = v, ++i;
        } else if (k == "--port") {
            if (!number(v, 1, 65535, &n))
                return bad();
            a.server.port = static_cast<uint16_t>(n), ++i;
        } else if (k == "--xrdp") {
            a.xrdp = true;
        } else if (k == "--dynamic") {
            a.server.dynamic = true;
        } else if (k == "--protocol") {
            if (!number(v, 1, 3, &n))
                return bad();
            a.protocol = static_cast<int>(n), ++i;
        } else if (k == "--packet") {
            // The lower bound 7 keeps at least one payload byte after the 6 bytes that protocols 2
            // and 3 subtract below.
            if (!number(v, 7, 65535, &n))
                return bad();
            a.packet = static_cast<size_t>(n), ++i;
        } else if (k == "--wait" || k == "--hold") {
            if (!number(v, 0, 86400, &n))
                return bad();
            (k == "--wait" ? a.wait : a.hold) = n, ++i;
        } else if (k == "--split" || k == "--garbage" || k == "--cut-after") {
            // The lower bound is 1 because 0 is how these faults are switched off.
            if (!number(v, 1, 1e12, &n))
                return bad();
            (k == "--split"     ? a.split
             : k == "--garbage" ? a.garbage
                                : a.cutAfter) = static_cast<size_t>(n),
                                  ++i;
        } else if (k == "--oversize") {
            a.oversize = true;
        } else if (k == "--badsig") {
            a.badsig = true;
        } else if (k == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!k.empty() && k[0] != '-') {
            a.files.push_back(k);
        } else {
            std::fprintf(stderr, "rdpsim: unknown option %s\n%s", k.c_str(), kUsage);
            return 2;
        }
    }
    // The certificate and key are needed only for the program's own server, not in an xrdp
    // session.
    if (!a.xrdp && (a.server.certificate.empty() || a.server.key.empty())) {
        std::fprintf(stderr, "rdpsim: --cert and --key are needed\n%s", kUsage);
        return 2;
    }
    // The handlers only set gStop. sa_flags stays zero, so SA_RESTART is not set.
    struct sigaction stop {};
    stop.sa_handler = &onStop;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);

    // The channel: our own RDP server on loopback, or the xrdp session this runs in.
    qv::host::RdpServer server;
    qv::host::XrdpLink xrdp;
    // Both link objects are constructed, and only the one chosen here is opened and used.
    qv::host::Link* channel = a.xrdp ? static_cast<qv::host::Link*>(&xrdp) : &server;
    // Sends bytes as they are, without the record handling of Link::send. FaultLink's split and
    // the garbage, oversize and badsig injections go through it.
    RawSend raw = [&](const uint8_t* p, size_t n) {
        return a.xrdp ? xrdp.sendRaw(p, n) : server.sendRaw(p, n);
    };
    // Only the program's own server can report that its client went away. In xrdp mode this is
    // always false, so the hold ends only by signal or by time.
    auto gone = [&] { return !a.xrdp && server.clientGone(); };
    std::string error;
    std::vector<uint8_t> block;
    // Fractional seconds are kept to the millisecond. For example, --wait 2.5 gives 2500 ms.
    const auto wait = std::chrono::milliseconds(static_cast<long>(a.wait * 1000));
    // Failing to open the channel or to receive the first message exits with 3 in both modes.
    if (a.xrdp) {
        if (!xrdp.open(&error)) {
            std::fprintf(stderr, "rdpsim: %s\n", error.c_str());
            return 3;
        }
        out("{\"opened\":\"xrdp\"}");
        auto first = xrdp.announcement(wait);
        if (!first) {
            std::fprintf(stderr, "rdpsim: the client sent no announcement\n");
            return 3;
        }
        block = std::move(*first);
    } else {
        if (!server.listen(a.server, &error)) {
            std::fprintf(stderr, "rdpsim: %s\n", error.c_str());
            return 3;
        }
        out("{\"listening\":" + std::to_string(a.server.port) + "}");
        if (!server.waitForChannel(wait, &block, &error)) {
            std::fprintf(stderr, "rdpsim: %s\n", error.c_str());
            return 3;
        }
    }
    using namespace qv::drv;
    // The first message must be exactly kAnnouncementSize bytes long, and its leading 16-bit field
    // must repeat that size.
    if (block.size() != kAnnouncementSize || wire::get16(block.data()) != kAnnouncementSize) {
        std::fprintf(stderr, "rdpsim: the first message is no announcement block (%zu bytes)\n",
                     block.size());
        return 3;
    }
    const uint16_t maxPacket = wire::get16(block.data() + kAnnMaxPacketSize);
    const uint16_t frequency = wire::get16(block.data() + kAnnFrequency);
    // --packet overrides the announced size.
    const size_t packet = a.packet ? a.packet : maxPacket;
    // Protocol 1 caps the payload at 2000 bytes, while protocols 2 and 3 leave 6 bytes of the
    // packet for the record header. For example, an announced 2048 gives a payload of 2000 for
    // protocol 1 and 2042 otherwise. A packet of 6 bytes or less still gets a payload of 1.
    const size_t payload = a.protocol == 1 ? std::min<size_t>(packet, 2000) : (packet > 6 ? packet - 6 : 1);
    out("{\"announcement\":true,\"max_packet\":" + std::to_string(maxPacket) +
        ",\"frequency\":" + std::to_string(frequency) + "}");

    // The simulator sends through FaultLink, not the channel directly, so splitting and the cut
    // byte count apply to every record it writes.
    FaultLink link(*channel, raw, a.split, a.cutAfter);
    qv::host::ServerSim sim(link, a.protocol, payload, frequency);
    // A reply has up to 20 s to arrive before the simulator gives up waiting for it.
    sim.setReplyLimit(std::chrono::milliseconds(20000));
    // The simulator polls this to stop early: on a signal, once the cut limit is reached, or when
    // the client has gone.
    sim.setStopRequest([&] { return gStop != 0 || link.cut() || gone(); });

    int exitCode = 0;
    uint64_t totalBytes = 0, totalFailures = 0;
    for (const auto& file : a.files) {
        // The junk cycles through the letters A to Z, so 30 bytes read A to Z and then ABCD.
        if (a.garbage) {
            std::vector<uint8_t> junk(a.garbage);
            for (size_t i = 0; i < junk.size(); ++i)
                junk[i] = static_cast<uint8_t>('A' + i % 26);
            raw(junk.data(), junk.size());
        }
        // 70000 bytes cannot be described by a 16-bit length, so the length field holds 70000 &
        // 0xFFFF = 4464 while the whole 70000 bytes go out.
        if (a.oversize) {
            std::vector<uint8_t> big(70000, 0x41);
            wire::put16(big.data(), wire::kSignatureV3);
            wire::put16(big.data() + 2, wire::kFlow);
            wire::put16(big.data() + 4, static_cast<uint16_t>(big.size() & 0xFFFF));
            raw(big.data(), big.size());
        }
        // Builds a well-formed data record and then overwrites its first byte, so only the
        // signature is wrong.
        if (a.badsig) {
            auto rec = qv::host::ServerSim::dataRecord(a.protocol, wire::kFlow,
                                                       reinterpret_cast<const uint8_t*>("xxxx"), 4);
            rec[0] = 0x22;
            raw(rec.data(), rec.size());
        }
        // Both the open and the size lookup must succeed. Otherwise the file is reported, the exit
        // status becomes 1 and the next FILE is tried.
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        std::error_code ec;
        uint64_t size = std::filesystem::file_size(file, ec);
        if (fd < 0 || ec) {
            std::fprintf(stderr, "rdpsim: cannot read %s\n", file.c_str());
            if (fd >= 0)
                ::close(fd);
            exitCode = 1;
            continue;
        }
        qv::host::FileSource source(fd);
        // The transfer is named by the file's base name, not by its path as given.
        auto stats = sim.send(std::filesystem::path(file).filename().string(), source, size);
        ::close(fd);
        char buf[512];
        std::snprintf(
            buf, sizeof buf,
            "{\"file\":\"%s\",\"bytes\":%llu,\"records\":%llu,\"replies\":%llu,\"failures\":%llu,"
            "\"interrupted\":%s,\"seconds\":%.6f}",
            std::filesystem::path(file).filename().string().c_str(),
            static_cast<unsigned long long>(stats.bytes), static_cast<unsigned long long>(stats.records),
            static_cast<unsigned long long>(stats.replies), static_cast<unsigned long long>(stats.failures),
            stats.interrupted ? "true" : "false", stats.seconds);
        out(buf);
        totalBytes += stats.bytes;
        totalFailures += stats.failures;
        // A failure reported in a reply, or an interruption, makes the exit status 1. An
        // interruption also skips the remaining files, because the stop condition that caused it
        // still holds.
        if (stats.failures || stats.interrupted)
            exitCode = 1;
        if (stats.interrupted)
            break;
    }
    out("{\"summary\":true,\"protocol\":" + std::to_string(a.protocol) +
        ",\"bytes\":" + std::to_string(totalBytes) + ",\"failures\":" + std::to_string(totalFailures) + "}");
    // There is no hold once the cut ended the session. Otherwise the loop checks every 20 ms for a
    // signal, the client leaving or the end of --hold.
    if (!link.cut()) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.hold);
        while (!gStop && !gone() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ends whichever channel was used, both after a full run and after an interruption.
    if (a.xrdp)
        xrdp.close();
    else
        server.disconnect();
    // 0 only if every FILE was read and sent without failure or interruption.
    return exitCode;
}
