// vchost: the host engine and server simulator. Loads a driver library, opens it
// like the remote-display engine does and plays the server: each FILE is sent as
// one transfer named by its base name. One JSON line per transfer, then a summary.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "driver/spool/DriverSettings.h"
#include "driver/spool/SpoolLocation.h"
#include "platform/registry/Registry.h"
#include "platform/system/Process.h"
#include "tools/vchost/HostEngine.h"
#include "tools/vchost/ServerSim.h"

namespace {

using qv::vchost::Fault;

volatile sig_atomic_t gStopHold = 0;

constexpr const char* kUsage =
    "usage: vchost --driver PATH [--protocol 1|2|3] [--max-write N] [--config module.ini]\n"
    "              [--packet N] [--hold S (SIGTERM ends it)] [--connections N] [--update]\n"
    "              [--fault early|badsig|short|long|pathname] FILE...\n"
    "       vchost --driver PATH [--protocol 1|2|3] [--packet N] --bench SIZE\n";

struct Args {
    std::string driver;
    int protocol = 3;
    uint16_t maxWrite = 2048;
    std::string config;
    std::optional<size_t> packet;
    double hold = 0;
    int connections = 1;
    bool update = false;
    Fault fault = Fault::None;
    std::optional<uint64_t> bench;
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

std::optional<Args> parse(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        uint64_t n = 0;
        if (k == "--driver") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            a.driver = v;
        } else if (k == "--protocol") {
            if (!parseNumber(value(), &n) || n < 1 || n > 3)
                return std::nullopt;
            a.protocol = static_cast<int>(n);
        } else if (k == "--max-write") {
            if (!parseNumber(value(), &n) || n < 1 || n > 65535)
                return std::nullopt;
            a.maxWrite = static_cast<uint16_t>(n);
        } else if (k == "--config") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            a.config = v;
        } else if (k == "--packet") {
            if (!parseNumber(value(), &n) || n < 7 || n > 65535)
                return std::nullopt;
            a.packet = n;
        } else if (k == "--hold") {
            const char* v = value();
            if (!v)
                return std::nullopt;
            a.hold = std::atof(v);
        } else if (k == "--connections") {
            if (!parseNumber(value(), &n) || n < 1 || n > 64)
                return std::nullopt;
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
                return std::nullopt;
        } else if (k == "--bench") {
            if (!parseNumber(value(), &n))
                return std::nullopt;
            a.bench = n;
        } else if (k == "--help" || k == "-h") {
            return std::nullopt;
        } else if (!k.empty() && k[0] == '-') {
            return std::nullopt;
        } else {
            a.files.push_back(k);
        }
    }
    if (a.driver.empty() || (a.files.empty() && !a.bench))
        return std::nullopt;
    return a;
}

class FileSource final : public qv::vchost::DataSource {
  public:
    explicit FileSource(int fd) : fd_(fd) {}
    size_t read(uint8_t* buffer, size_t n) override {
        size_t total = 0;
        while (total < n) {
            ssize_t r = ::read(fd_, buffer + total, n - total);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            total += static_cast<size_t>(r);
        }
        return total;
    }

  private:
    int fd_;
};

// Generated data for the benchmark: a fixed pseudo-random block, repeated.
class GeneratedSource final : public qv::vchost::DataSource {
  public:
    explicit GeneratedSource(uint64_t size) : left_(size), block_(1 << 20) {
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (auto& b : block_) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = static_cast<uint8_t>(x);
        }
    }
    size_t read(uint8_t* buffer, size_t n) override {
        size_t total = 0;
        while (total < n && left_ > 0) {
            size_t take = static_cast<size_t>(std::min<uint64_t>(
                {static_cast<uint64_t>(n - total), left_, static_cast<uint64_t>(block_.size() - pos_)}));
            std::memcpy(buffer + total, block_.data() + pos_, take);
            total += take;
            left_ -= take;
            pos_ = (pos_ + take) % block_.size();
        }
        return total;
    }

  private:
    uint64_t left_;
    size_t pos_ = 0;
    std::vector<uint8_t> block_;
};

long peakRssKb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::string transferJson(const qv::vchost::TransferStats& s) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "\"bytes\":%llu,\"records\":%llu,\"replies\":%llu,\"failures\":%llu,\"refused\":%llu,"
                  "\"ignored\":%llu,\"seconds\":%.6f}",
                  static_cast<unsigned long long>(s.bytes), static_cast<unsigned long long>(s.records),
                  static_cast<unsigned long long>(s.replies), static_cast<unsigned long long>(s.failures),
                  static_cast<unsigned long long>(s.refused), static_cast<unsigned long long>(s.ignored),
                  s.seconds);
    return "{\"file\":" + jsonString(s.file) + "," + buf;
}

// Runs the other connections as copies of this process without --connections.
int runConnections(int argc, char** argv, int n) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--connections") {
            ++i;
            continue;
        }
        args.emplace_back(argv[i]);
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<pid_t> children;
    for (int c = 0; c < n; ++c) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> av;
            av.push_back(const_cast<char*>(self.c_str()));
            for (auto& s : args)
                av.push_back(s.data());
            av.push_back(nullptr);
            ::execv(self.c_str(), av.data());
            ::_exit(127);
        }
        if (pid > 0)
            children.push_back(pid);
    }
    int worst = children.size() == static_cast<size_t>(n) ? 0 : 1;
    for (pid_t pid : children) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        worst = std::max(worst, code);
    }
    return worst;
}

double plainWriteMbS(const std::string& folder, uint64_t size, size_t chunk) {
    std::string path = folder + "/.vchost-plain-bench";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    GeneratedSource source(size);
    std::vector<uint8_t> buf(chunk);
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        size_t n = source.read(buf.data(), buf.size());
        if (n == 0)
            break;
        if (::write(fd, buf.data(), n) != static_cast<ssize_t>(n))
            break;
    }
    ::close(fd);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::unlink(path.c_str());
    return s > 0 ? static_cast<double>(size) / s / 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = parse(argc, argv);
    if (!parsed) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Args a = *parsed;
    if (a.connections > 1)
        return runConnections(argc, argv, a.connections);

    if (a.hold > 0) {
        // SIGTERM or SIGINT ends the hold early; the connection then closes as usual.
        struct sigaction stop {};
        stop.sa_handler = [](int) { gStopHold = 1; };
        ::sigaction(SIGTERM, &stop, nullptr);
        ::sigaction(SIGINT, &stop, nullptr);
    }
    qv::vchost::HostEngine host;
    std::string error;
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
    if (host.info(qv::drv::kAnnouncementSize, &block, &reported) != 0) {
        std::fprintf(stderr, "vchost: DriverInfo failed\n");
        host.close();
        return 4;
    }
    const uint16_t maxPacket = qv::drv::wire::get16(block.data() + qv::drv::kAnnMaxPacketSize);
    const uint16_t frequency = qv::drv::wire::get16(block.data() + qv::drv::kAnnFrequency);
    size_t packet = a.packet ? *a.packet : maxPacket;
    size_t payload = a.protocol == 1 ? std::min<size_t>(packet, 2000) : (packet > 6 ? packet - 6 : 1);

    qv::vchost::ServerSim server(host, a.protocol, payload, frequency);
    server.setFault(a.fault);
    int exitCode = 0;

    if (a.bench) {
        // Three rounds, each a transfer through the driver and then a plain write
        // of the same bytes into the same folder; the best rate of each counts.
        // Both start with no dirty pages of the other waiting to be written.
        qv::reg::HiveRegistry registry;
        qv::drv::NoTrace quiet;
        qv::drv::DriverSettings settings(registry, quiet);
        const long rssBefore = peakRssKb();
        double driverRate = 0, plainRate = 0;
        uint64_t failures = 0;
        for (int round = 0; round < 3; ++round) {
            const std::string name = "vchost-bench-" + std::to_string(::getpid()) + ".bin";
            ::sync();
            GeneratedSource source(*a.bench);
            auto stats = server.send(name, source, *a.bench);
            failures += stats.failures;
            std::string target = qv::drv::getSpoolFileName(settings, name, qv::drv::currentIdentity());
            std::string folder = std::filesystem::path(target).parent_path().string();
            ::unlink(target.c_str());
            if (stats.seconds > 0)
                driverRate = std::max(driverRate, static_cast<double>(*a.bench) / stats.seconds / 1e6);
            ::sync();
            plainRate = std::max(plainRate, plainWriteMbS(folder, *a.bench, 64 * 1024));
        }
        const long rssAfter = peakRssKb();
        char buf[512];
        std::snprintf(
            buf, sizeof buf,
            "{\"bench\":%llu,\"protocol\":%d,\"packet\":%zu,\"driver_mb_s\":%.1f,\"plain_mb_s\":%.1f,"
            "\"ratio\":%.3f,\"failures\":%llu,\"rss_kb_before\":%ld,\"rss_kb_after\":%ld}",
            static_cast<unsigned long long>(*a.bench), a.protocol, packet, driverRate, plainRate,
            plainRate > 0 ? driverRate / plainRate : 0.0, static_cast<unsigned long long>(failures),
            rssBefore, rssAfter);
        out(buf);
        if (failures)
            exitCode = 1;
    } else {
        uint64_t totalBytes = 0, totalFailures = 0;
        double totalSeconds = 0;
        for (const auto& file : a.files) {
            int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                std::fprintf(stderr, "vchost: cannot read %s\n", file.c_str());
                exitCode = 1;
                continue;
            }
            uint64_t size = std::filesystem::file_size(file);
            FileSource source(fd);
            auto stats = server.send(std::filesystem::path(file).filename().string(), source, size, a.update);
            ::close(fd);
            out(transferJson(stats));
            totalBytes += stats.bytes;
            totalFailures += stats.failures;
            totalSeconds += stats.seconds;
            if (stats.failures)
                exitCode = 1;
        }
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "{\"summary\":true,\"protocol\":%d,\"transfers\":%zu,\"bytes\":%llu,\"failures\":%llu,"
                      "\"seconds\":%.6f}",
                      a.protocol, a.files.size(), static_cast<unsigned long long>(totalBytes),
                      static_cast<unsigned long long>(totalFailures), totalSeconds);
        out(buf);
    }
    if (a.hold > 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.hold);
        while (!gStopHold && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    host.close();
    host.unload();
    return exitCode;
}
