#pragma once
// What an end-to-end test over RDP needs on this machine: the add-in placed where
// xfreerdp loads it (put back as it was afterwards), a TLS certificate for the server,
// a private X server for xfreerdp, a free loopback port, and runs of rdpsim (the
// server side on libfreerdp-server) against xfreerdp with the add-in.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/common/Spawn.h"
#include "tests/support/x11/Xvfb.h"

namespace qv::test {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (::access((d + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// The add-in in FreeRDP's add-in folder for the life of the object: a link to the one
// built here. Whatever was there before is put back. The folder is one for the whole
// machine, so every user of it (the tests of any build tree, the RDP demo and bench)
// holds one lock file while its add-in is in place.
inline constexpr const char* kAddInLock = "/tmp/quorvex-rdp-addin.lock";

class InstalledAddIn {
  public:
    InstalledAddIn(const std::string& built, const std::string& folder)
        : target_(folder + "/libctxqvrx-client.so"), backup_(target_ + ".qvtest-saved") {
        lock_ = ::open(kAddInLock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0)
            return;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (std::filesystem::is_symlink(target_, ec) && std::filesystem::read_symlink(target_, ec) == built) {
            ok_ = true;  // already ours: leave it as it is
            return;
        }
        if (std::filesystem::exists(std::filesystem::symlink_status(target_, ec))) {
            std::filesystem::rename(target_, backup_, ec);
            saved_ = !ec;
            if (ec)
                return;
        }
        std::filesystem::create_symlink(built, target_, ec);
        placed_ = ok_ = !ec;
    }
    ~InstalledAddIn() {
        std::error_code ec;
        if (placed_)
            std::filesystem::remove(target_, ec);
        if (saved_)
            std::filesystem::rename(backup_, target_, ec);
        if (lock_ >= 0)
            ::close(lock_);  // releases the lock
    }
    InstalledAddIn(const InstalledAddIn&) = delete;
    InstalledAddIn& operator=(const InstalledAddIn&) = delete;
    bool ok() const { return ok_; }

  private:
    std::string target_, backup_;
    int lock_ = -1;
    bool ok_ = false, placed_ = false, saved_ = false;
};

// The names in a folder that do not start with a dot, sorted.
inline std::vector<std::string> visibleNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string()[0] != '.')
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

class RdpRig {
  public:
    struct Paths {
        std::string bin;               // rdpsim and the driver
        std::string addIn;             // the built add-in
        std::string addInDir;          // where xfreerdp loads add-ins from
        std::string sanitizerRuntime;  // preloaded into xfreerdp when the add-in needs it
    };
    // Why the rig cannot run here, or empty.
    static std::string unavailable() {
        if (::geteuid() != 0)
            return "placing the add-in where xfreerdp loads it needs root";
        for (const char* p : {"xfreerdp", "Xvfb", "winpr-makecert"})
            if (!onPath(p))
                return std::string(p) + " is not installed";
        return "";
    }

    RdpRig(Paths paths, std::string folder) : paths_(std::move(paths)), folder_(std::move(folder)) {}

    bool start(std::string* error) {
        addIn_ = std::make_unique<InstalledAddIn>(paths_.addIn, paths_.addInDir);
        if (!addIn_->ok())
            return *error = "cannot place the add-in in " + paths_.addInDir, false;
        std::filesystem::create_directories(folder_ + "/cert");
        pid_t p =
            spawnLogged({"winpr-makecert", "-rdp", "-silent", "-path", folder_ + "/cert", "-n", "server"},
                        folder_ + "/makecert.out");
        if (p < 0 || waitForExit(p, std::chrono::seconds(60)) != 0 ||
            !std::filesystem::exists(folder_ + "/cert/server.key"))
            return *error = "winpr-makecert failed: " + readAll(folder_ + "/makecert.out"), false;
        if (!x_.start())
            return *error = "Xvfb did not start", false;
        return true;
    }

    struct Run {
        int server = -1;
        int client = -1;
        std::string serverOut, clientOut;
    };

    // Starts the server with the given arguments and the client once the server listens.
    // clientStarted, when given, is called with the client's pid (a test that ends it early).
    Run run(const std::vector<std::string>& serverArgs, const std::string& addInWords, bool dynamic,
            std::chrono::seconds limit, const std::function<void(pid_t client, pid_t server)>& during = {}) {
        Run r;
        const uint16_t port = freePort();
        const std::string tag = std::to_string(++runs_);
        const std::string serverLog = folder_ + "/rdpsim-" + tag + ".out";
        const std::string clientLog = folder_ + "/xfreerdp-" + tag + ".out";
        std::vector<std::string> s = {paths_.bin + "/rdpsim",
                                      "--cert",
                                      folder_ + "/cert/server.crt",
                                      "--key",
                                      folder_ + "/cert/server.key",
                                      "--port",
                                      std::to_string(port),
                                      "--wait",
                                      "60"};
        if (dynamic)
            s.push_back("--dynamic");
        s.insert(s.end(), serverArgs.begin(), serverArgs.end());
        // libfreerdp-server and OpenSSL keep allocations to the end of the process: only the
        // add-in and the driver are checked for leaks.
        ChildGuard server{spawnLogged(s, serverLog, {{"ASAN_OPTIONS", "detect_leaks=0"}})};
        for (int i = 0; i < 200 && readAll(serverLog).find("\"listening\"") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::map<std::string, std::string> env = {{"DISPLAY", x_.display()},
                                                  {"ASAN_OPTIONS", "detect_leaks=0"}};
        if (!paths_.sanitizerRuntime.empty())
            env["LD_PRELOAD"] = paths_.sanitizerRuntime;
        const std::string channel = (dynamic ? "/dvc:ctxqvrx," : "/vc:ctxqvrx,") + addInWords;
        ChildGuard client{
            spawnLogged({"xfreerdp", "/v:127.0.0.1:" + std::to_string(port), "/cert:ignore", "/sec:tls",
                         "/u:test", "/p:test", "-clipboard", "/audio-mode:2", channel},
                        clientLog, env)};
        if (during)
            during(client.pid, server.pid);
        r.server = waitForExit(server.pid, limit);
        server.pid = -1;
        r.client = waitForExit(client.pid, std::chrono::seconds(30));
        client.pid = -1;
        r.serverOut = readAll(serverLog);
        r.clientOut = readAll(clientLog);
        return r;
    }

  private:
    Paths paths_;
    std::string folder_;
    std::unique_ptr<InstalledAddIn> addIn_;
    Xvfb x_;
    int runs_ = 0;
};

}  // namespace qv::test
