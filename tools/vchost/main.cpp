// vchost: the host engine and server simulator. Loads a driver library, opens it
// like the remote-display engine does and plays the server: each FILE is sent as
// one transfer named by its base name. One JSON line per transfer, then a summary.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/protocol/Announcement.h"
#include "driver/protocol/Wire.h"
#include "host/core/HostCore.h"
#include "host/core/LocalLink.h"
#include "host/server/FileSource.h"
#include "host/server/ServerSim.h"
#include "tools/vchost/Bench.h"
#include "tools/vchost/ModuleIniDriver.h"

namespace {

using qv::host::Fault;

// The stop signal received (SIGTERM or SIGINT), 0 while none came.
volatile sig_atomic_t gStopSignal = 0;

// Printed to stderr after an argument error, and to stdout ahead of kHelp for --help.
constexpr const char* kUsage =
    "usage: vchost --driver PATH [options] FILE...\n"
    "       vchost --module-ini FILE [options] FILE...\n"
    "       vchost --driver PATH [--protocol 1|2|3] [--packet N] [--rounds N] --bench SIZE\n"
    "       vchost --help\n";

constexpr const char* kHelp =
    "vchost stands in for the remote-display engine and for the server: it loads a virtual\n"
    "driver library, opens its channel like the engine does and sends each FILE as one\n"
    "transfer named by its base name, with the flow control of the protocol version.\n"
    "\n"
    "  --driver PATH       the driver library to load (vdQuorvex6.dll)\n"
    "  --protocol 1|2|3    protocol version of the records (default 3)\n"
    "  --max-write N       the host's maximum write size (default 2048)\n"
    "  --config FILE       the engine configuration (module.ini) the driver reads\n"
    "  --module-ini FILE   load the driver as the client does: the library that \"DriverName\" of\n"
    "                      section [Quorvex] names (relative: in $ICAROOT, else the client folder\n"
    "                      of FILE); FILE is also the engine configuration unless --config is given\n"
    "  --packet N          record size, instead of the MaxPacketSize the driver announces\n"
    "  --hold S            keep the connection open S seconds after the last transfer\n"
    "  --connections N     run N connections, each in a process of its own\n"
    "  --update            send the files as client updates\n"
    "  --fault KIND        early | badsig | short | long | pathname: records a faulty server sends\n"
    "  --bench SIZE        send SIZE bytes (suffix K, M or G) of generated data and also write them\n"
    "                      plainly into the same folder; prints driver_mb_s, plain_mb_s, ratio\n"
    "  --rounds N          rounds of the benchmark (default 3); the medians are printed\n"
    "  --help              this text\n"
    "\n"
    "Output: one JSON line per transfer (file, bytes, records, replies, failures, seconds),\n"
    "then a summary line.\n"
    "\n"
    "Signals: SIGTERM or SIGINT during --hold ends the hold at once; the channel is then\n"
    "closed in order (DriverClose runs the close handshake, so WM_QUORVEX_VCCLOSE goes out\n"
    "when this is the last connection) and vchost exits with the status it would have had.\n"
    "During the transfers a signal lets the record being sent (and its reply) finish, sends\n"
    "nothing more (the unfinished file is never published), closes the channel in order and\n"
    "exits with 128 + the signal number. With --connections every connection gets the signal.\n"
    "\n"
    "Exit status: 0 every transfer succeeded; 1 a reply reported a failure or a FILE could not\n"
    "be read; 2 bad arguments; 3 the library could not be loaded; 4 DriverOpen or DriverInfo\n"
    "failed; 128+N stopped by signal N during the transfers.\n";

// Stores which signal came, not just that one came. This lets main exit with 128 + N and lets
// runConnections forward that same signal. A later signal overwrites the earlier one.
void onStopSignal(int signal) {
    gStopSignal = signal;
}

// SIGTERM and SIGINT only note the signal. The process that runs the connections
// installs them without SA_RESTART, so that its wait for them wakes up and passes
// the signal on.
void catchStopSignals(bool restart) {
    struct sigaction stop {};
    stop.sa_handler = &onStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = restart ? SA_RESTART : 0;
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
}

// Blocks or unblocks the stop signals. They are blocked across fork and exec, so that
// a connection process that has not yet caught them keeps them pending instead of dying.
void blockStopSignals(bool block) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// An empty packet means the announced MaxPacketSize is used, and an empty bench means FILE mode.
// driver is replaced by the library named in module.ini when --module-ini is given.
struct Args {
    std::string driver;
    int protocol = 3;
    uint16_t maxWrite = 2048;
    std::string config;
    std::string moduleIni;
    std::optional<size_t> packet;
    double hold = 0;
    int connections = 1;
    bool update = false;
    Fault fault = Fault::None;
    std::optional<uint64_t> bench;
    int rounds = 3;
    bool help = false;
    std::vector<std::string> files;
};

void out(const std::string& line) {
    std::string l = line + "\n";
    // One write per line, so that lines of several connections never interleave.
    ssize_t n = ::write(STDOUT_FILENO, l.data(), l.size());
    (void)n;
}

std::string jsonString(const std::string& s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            r += buf;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r + "\"";
}

// Accepts decimal digits with at most one suffix K, M or G in either case, taken as 2^10, 2^20 or
// 2^30. For example, "4M" gives 4194304, while "4MB", "" and "abc" fail because text remains after
// the number or none was read.
bool parseNumber(const char* text, uint64_t* v) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    unsigned long long x = std::strtoull(text, &end, 10);
    if (*end == 'K' || *end == 'k')
        x <<= 10, ++end;
    else if (*end == 'M' || *end == 'm')
        x <<= 20, ++end;
    else if (*end == 'G' || *end == 'g')
        x <<= 30, ++end;
    if (*end)
        return false;
    *v = x;
    return true;
}

// value() consumes the next argument whatever it looks like, so "--driver --update" takes
// "--update" as the path. An option that needs a value but is given last gets null and fails
// through bad().
std::optional<Args> parse(int argc, char** argv, std::string* why) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        uint64_t n = 0;
        auto bad = [&]() -> std::optional<Args> {
            *why = k[0] == '-' ? "bad or missing value for " + k : "bad argument " + k;
            return std::nullopt;
        };
        if (k == "--driver") {
            const char* v = value();
            if (!v)
                return bad();
            a.driver = v;
        } else if (k == "--protocol") {
            if (!parseNumber(value(), &n) || n < 1 || n > 3)
                return bad();
            a.protocol = static_cast<int>(n);
        } else if (k == "--max-write") {
            if (!parseNumber(value(), &n) || n < 1 || n > 65535)
                return bad();
            a.maxWrite = static_cast<uint16_t>(n);
        } else if (k == "--config") {
            const char* v = value();
            if (!v)
                return bad();
            a.config = v;
        } else if (k == "--module-ini") {
            const char* v = value();
            if (!v)
                return bad();
            a.moduleIni = v;
        } else if (k == "--packet") {
            if (!parseNumber(value(), &n) || n < 7 || n > 65535)
                return bad();
            a.packet = n;
        } else if (k == "--hold") {
            const char* v = value();
            char* end = nullptr;
            // A missing value becomes -1 so that the range check rejects it together with empty,
            // partly numeric or out-of-range texts.
            a.hold = v ? std::strtod(v, &end) : -1;
            if (!v || !*v || *end || !(a.hold >= 0 && a.hold <= 86400))
                return bad();
        } else if (k == "--connections") {
            if (!parseNumber(value(), &n) || n < 1 || n > 64)
                return bad();
            a.connections = static_cast<int>(n);
        } else if (k == "--update") {
            a.update = true;
        } else if (k == "--fault") {
            const char* v = value();
            std::string f = v ? v : "";
            if (f == "early")
                a.fault = Fault::Early;
            else if (f == "badsig")
                a.fault = Fault::BadSignature;
            else if (f == "short")
                a.fault = Fault::Short;
            else if (f == "long")
                a.fault = Fault::Long;
            else if (f == "pathname")
                a.fault = Fault::PathName;
            else
                return bad();
        } else if (k == "--bench") {
            if (!parseNumber(value(), &n))
                return bad();
            a.bench = n;
        } else if (k == "--rounds") {
            if (!parseNumber(value(), &n) || n < 1 || n > 100)
                return bad();
            a.rounds = static_cast<int>(n);
        } else if (k == "--help" || k == "-h") {
            a.help = true;
            // --help returns at once, so later arguments are not looked at and the final checks
            // for a driver and files do not apply.
            return a;
        } else if (!k.empty() && k[0] == '-') {
            *why = "unknown option " + k;
            return std::nullopt;
        } else {
            a.files.push_back(k);
        }
    }
    // Either a library source is required, and files are required unless --bench is given.
    if ((a.driver.empty() && a.moduleIni.empty()) || (a.files.empty() && !a.bench)) {
        *why = a.driver.empty() && a.moduleIni.empty() ? "--driver or --module-ini is missing" : "no FILE to send";
        return std::nullopt;
    }
    return a;
}

// The numeric fields fit the fixed buffer. The escaped file name can be of any length, so it is
// joined outside the buffer.
std::string transferJson(const qv::host::TransferStats& s) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "\"bytes\":%llu,\"records\":%llu,\"replies\":%llu,\"failures\":%llu,\"refused\":%llu,"
                  "\"ignored\":%llu,\"interrupted\":%s,\"seconds\":%.6f}",
                  static_cast<unsigned long long>(s.bytes), static_cast<unsigned long long>(s.records),
                  static_cast<unsigned long long>(s.replies), static_cast<unsigned long long>(s.failures),
                  static_cast<unsigned long long>(s.refused), static_cast<unsigned long long>(s.ignored),
                  s.interrupted ? "true" : "false", s.seconds);
    return "{\"file\":" + jsonString(s.file) + "," + buf;
}

// Runs the connections as copies of this process without --connections, and passes
// SIGTERM and SIGINT on to each of them.
int runConnections(int argc, char** argv, int n) {
    // The children get the same arguments minus --connections and its value, so each one runs as a
    // single connection.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--connections") {
            ++i;
            continue;
        }
        args.emplace_back(argv[i]);
    }
    // Re-executes the running binary through /proc/self/exe, whatever argv[0] holds.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The handlers are installed without SA_RESTART so that waitpid below returns EINTR on a
    // signal. They are blocked while forking, and the children inherit that mask.
    catchStopSignals(false);
    blockStopSignals(true);
    std::vector<pid_t> children;
    // No further children are started once a stop signal has been noted.
    for (int c = 0; c < n && !gStopSignal; ++c) {
        pid_t pid = ::fork();
        // The child keeps the blocked mask across execv, so a signal stays pending until its own
        // main unblocks it after installing handlers. A failed exec exits with 127.
        if (pid == 0) {
            std::vector<char*> av;
            av.push_back(const_cast<char*>(self.c_str()));
            for (auto& s : args)
                av.push_back(s.data());
            av.push_back(nullptr);
            ::execv(self.c_str(), av.data());
            ::_exit(127);
        }
        // A failed fork starts no child. The shorter list then makes the starting status 1.
        if (pid > 0)
            children.push_back(pid);
    }
    // A signal kept pending during the forks is delivered here, and the handler notes it before
    // the wait loop starts.
    blockStopSignals(false);
    int worst = children.size() == static_cast<size_t>(n) ? 0 : 1;
    sig_atomic_t passedOn = 0;
    // i only advances once a child is reaped. On EINTR the loop runs again, so the new signal is
    // sent to every child not yet reaped before the wait resumes. passedOn keeps a repeated signal
    // from being sent twice, while a different later signal is sent again.
    for (size_t i = 0; i < children.size();) {
        if (gStopSignal && passedOn != gStopSignal) {
            passedOn = gStopSignal;
            for (size_t j = i; j < children.size(); ++j)
                ::kill(children[j], passedOn);
        }
        int status = 0;
        if (::waitpid(children[i], &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            worst = std::max(worst, 1);
            ++i;
            continue;
        }
        // A normal exit gives its own code, and death by a signal gives 128 + that signal. The
        // result is the largest code, so children ending 0, 1 and 143 give 143.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        worst = std::max(worst, code);
        ++i;
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    std::string why;
    auto parsed = parse(argc, argv, &why);
    if (!parsed) {
        std::fprintf(stderr, "vchost: %s\n", why.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    Args a = *parsed;
    if (a.help) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    // The driver's section in module.ini is named Quorvex, and module.ini also serves as the
    // engine configuration unless --config was given.
    if (!a.moduleIni.empty()) {
        // The library module.ini names wins over --driver, as in the client.
        auto driver = qv::vchost::DriverFromModuleIni(a.moduleIni, "Quorvex", &why);
        if (!driver) {
            std::fprintf(stderr, "vchost: cannot load the driver: %s\n", why.c_str());
            return 3;
        }
        a.driver = *driver;
        if (a.config.empty())
            a.config = a.moduleIni;
    }
    // The parent process only starts and waits for the children. It never loads the library
    // itself.
    if (a.connections > 1)
        return runConnections(argc, argv, a.connections);

    // A stop signal only sets a flag; the transfers and the hold look at it, and the
    // channel is always closed in order below. A signal that came before this point
    // (kept pending by the process that started this connection) arrives here.
    catchStopSignals(true);
    blockStopSignals(false);

    qv::host::HostCore host;
    std::string error;
    // Any load failure exits with 3 before DriverOpen runs.
    if (!host.load({a.driver, a.maxWrite, a.config, 5}, &error)) {
        std::fprintf(stderr, "vchost: cannot load %s: %s\n", a.driver.c_str(), error.c_str());
        return 3;
    }
    if (int rc = host.open(); rc != 0) {
        std::fprintf(stderr, "vchost: DriverOpen failed: %d\n", rc);
        return 4;
    }
    std::vector<uint8_t> block;
    uint16_t reported = 0;
    // On a DriverInfo failure the channel opened just before is closed before exiting with 4.
    if (host.info(qv::drv::kAnnouncementSize, &block, &reported) != 0) {
        std::fprintf(stderr, "vchost: DriverInfo failed\n");
        host.close();
        return 4;
    }
    // The announced values are read at fixed offsets in the announcement block.
    const uint16_t maxPacket = qv::drv::wire::get16(block.data() + qv::drv::kAnnMaxPacketSize);
    const uint16_t frequency = qv::drv::wire::get16(block.data() + qv::drv::kAnnFrequency);
    size_t packet = a.packet ? *a.packet : maxPacket;
    // Same rule as the RDP tool: protocol 1 caps the payload at 2000 bytes, and protocols 2 and 3
    // leave 6 bytes of header, so 2048 gives 2000 or 2042.
    size_t payload = a.protocol == 1 ? std::min<size_t>(packet, 2000) : (packet > 6 ? packet - 6 : 1);

    // Joins the simulated server to the loaded driver in the same process, with no network in
    // between.
    qv::host::LocalLink link(host);
    qv::host::ServerSim server(link, a.protocol, payload, frequency);
    server.setFault(a.fault);
    // Checked by the simulator between records. This is how a signal lets the current record and
    // its reply finish and then stops the transfer.
    server.setStopRequest([] { return gStopSignal != 0; });
    int exitCode = 0;
    bool interrupted = false;

    // In bench mode the FILE arguments are ignored. Only failures make the status 1, and an
    // interruption is handled at the end like in FILE mode.
    if (a.bench) {
        const auto r = qv::vchost::runBench(server, *a.bench, a.rounds);
        interrupted = r.interrupted;
        char buf[512];
        std::snprintf(
            buf, sizeof buf,
            "{\"bench\":%llu,\"protocol\":%d,\"packet\":%zu,\"rounds\":%d,\"driver_mb_s\":%.1f,"
            "\"plain_mb_s\":%.1f,\"ratio\":%.3f,\"failures\":%llu,\"interrupted\":%s,\"rss_kb_before\":%ld,"
            "\"rss_kb_after\":%ld}",
            static_cast<unsigned long long>(*a.bench), a.protocol, packet, a.rounds, r.driverMbS, r.plainMbS,
            r.ratio, static_cast<unsigned long long>(r.failures), r.interrupted ? "true" : "false",
            r.rssKbBefore, r.rssKbAfter);
        out(buf);
        if (r.failures)
            exitCode = 1;
    } else {
        // What the driver announced, as the server saw it.
        char announced[128];
        std::snprintf(announced, sizeof announced, "{\"announcement\":true,\"maxPacketSize\":%u,\"frequency\":%u}",
                      static_cast<unsigned>(maxPacket), static_cast<unsigned>(frequency));
        out(announced);
        uint64_t totalBytes = 0, totalFailures = 0;
        size_t transfers = 0;
        double totalSeconds = 0;
        // The signal check before each file stops the list even between transfers. An unreadable
        // FILE makes the status 1, and the next one is still tried.
        for (const auto& file : a.files) {
            if (gStopSignal) {
                interrupted = true;
                break;
            }
            int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                std::fprintf(stderr, "vchost: cannot read %s\n", file.c_str());
                exitCode = 1;
                continue;
            }
            std::error_code ec;
            uint64_t size = std::filesystem::file_size(file, ec);
            if (ec) {
                std::fprintf(stderr, "vchost: cannot read %s\n", file.c_str());
                ::close(fd);
                exitCode = 1;
                continue;
            }
            qv::host::FileSource source(fd);
            auto stats = server.send(std::filesystem::path(file).filename().string(), source, size, a.update);
            ::close(fd);
            out(transferJson(stats));
            ++transfers;
            totalBytes += stats.bytes;
            totalFailures += stats.failures;
            totalSeconds += stats.seconds;
            if (stats.failures)
                exitCode = 1;
            // An interrupted transfer ends the loop because the stop request would end every later
            // transfer anyway.
            if (stats.interrupted) {
                interrupted = true;
                break;
            }
        }
        // The totals cover only the files that were actually sent, so unreadable ones add neither
        // to transfers nor to bytes.
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "{\"summary\":true,\"protocol\":%d,\"transfers\":%zu,\"bytes\":%llu,\"failures\":%llu,"
                      "\"interrupted\":%s,\"seconds\":%.6f}",
                      a.protocol, transfers, static_cast<unsigned long long>(totalBytes),
                      static_cast<unsigned long long>(totalFailures), interrupted ? "true" : "false",
                      totalSeconds);
        out(buf);
    }
    // The hold is skipped after an interruption, so a signal leads straight to closing the
    // channel.
    if (a.hold > 0 && !interrupted) {
        // The hold ends early on a stop signal; the exit status stays what the transfers made it.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.hold);
        while (!gStopSignal && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Closing comes before unloading, because DriverClose runs in the library that unload removes.
    host.close();
    host.unload();
    // A stop during the transfers gives 128 + the signal, so SIGTERM (15) gives 143. A signal that
    // only ends the hold keeps the exit status the transfers produced.
    return interrupted ? 128 + static_cast<int>(gStopSignal) : exitCode;
}
