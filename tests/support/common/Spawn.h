#pragma once
// Child programs of the end-to-end tests: started with stdout and stderr in a file and
// the test's environment (plus some variables of their own), and waited for with a
// deadline past which they are killed, so no test leaves a process behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qv::test {

// The pid, or -1 when the program could not be started.
inline pid_t spawnLogged(const std::vector<std::string>& args, const std::string& outPath,
                         const std::map<std::string, std::string>& extraEnv = {}) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (!extraEnv.count(kv.substr(0, kv.find('='))))
            envText.push_back(kv);
    }
    for (const auto& [k, v] : extraEnv)
        envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The exit status, kSignalled + N when signal N ended it, or -1 when it still ran at the
// deadline (it is then killed).
inline constexpr int kSignalled = 256;
inline int waitForExit(pid_t pid, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// Ends a child when the test leaves early.
struct ChildGuard {
    pid_t pid = -1;
    ~ChildGuard() {
        if (pid > 0 && ::kill(pid, SIGTERM) == 0)
            waitForExit(pid, std::chrono::seconds(10));
    }
};

// Whether a client program (Quorvex.EXE) runs with the hives of the given home, that is
// one that a test's driver started.
inline bool clientRunsIn(const std::string& home) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        auto exe = std::filesystem::read_symlink(e.path() / "exe", ec);
        if (ec || exe.filename() != "Quorvex.EXE")
            continue;
        std::ifstream in(e.path() / "environ", std::ios::binary);
        const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (env.find("QUORVEX_SYSCONFDIR=" + home + "/etc") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace qv::test
