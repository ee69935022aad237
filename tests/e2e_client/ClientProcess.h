#pragma once
// The real Quorvex.EXE started by a test in a home of its own: its own hives,
// temporary, runtime, data and log folders, the offscreen platform and the
// session bus of the test.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/core/Settings.h"
#include "Client/core/startup/tests/TempHome.h"

extern char** environ;

namespace qv::test {

// Polls until the condition holds or the deadline passes (a deadline, never a timing check).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// The environment of the test's children: the test's own plus the home's folders.
inline std::map<std::string, std::string> homeEnvironment(const TempHome& home) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) {
            env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    env["HOME"] = home.root;
    env["TEMP"] = home.temp;
    env["XDG_CONFIG_HOME"] = home.root + "/config";
    env["XDG_DATA_HOME"] = home.root + "/data";
    env["XDG_RUNTIME_DIR"] = home.root + "/run";
    env["QUORVEX_SYSCONFDIR"] = home.root + "/etc";
    env["LOGSCRIPT"] = home.root + "/logs/";
    env["QT_QPA_PLATFORM"] = "offscreen";
    return env;
}

class Child {
  public:
    Child() = default;
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env) {
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (const auto& [k, v] : env) {
            envStore.push_back(k + "=" + v);
        }
        std::vector<char*> envp;
        for (auto& e : envStore) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        return ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
    }
    bool running() {
        reap();
        return pid_ > 0 && !status_;
    }
    // The exit status once the process has ended.
    std::optional<int> waitFor(std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        eventually([this] { return !running(); }, deadline);
        return status_;
    }
    void signal(int sig) {
        if (running()) {
            ::kill(pid_, sig);
        }
    }
    void stop() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            waitFor();
        }
    }
    pid_t pid() const { return pid_; }

  private:
    void reap() {
        if (pid_ > 0 && !status_) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
        }
    }
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Every file in the folder whose name ends with the text.
inline std::vector<std::string> filesEndingWith(const std::string& folder, const std::string& end) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::string n = e.path().filename().string();
        if (n.size() >= end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0) {
            names.push_back(n);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The progress logs in the folder, one after the other.
inline std::string logsIn(const std::string& folder) {
    std::string all;
    for (const auto& name : filesEndingWith(folder, ".log")) {
        std::ifstream in(folder + name);
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

}  // namespace qv::test
