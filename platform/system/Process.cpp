#include "platform/system/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/diag/Diag.h"
#include "platform/system/Environment.h"

extern char** environ;

namespace qv::sys {
namespace {

// Variables that decide which code a program loads or how its C library behaves;
// a host that sets them for itself (its own library folder, say) must not pass
// them on to our programs.
bool droppedFromChildren(std::string_view name) {
    static constexpr std::string_view kDropped[] = {
        "GCONV_PATH",   "GETCONF_DIR", "GLIBC_TUNABLES", "HOSTALIASES",      "LOCALDOMAIN", "LOCPATH",
        "MALLOC_TRACE", "NIS_PATH",    "NLSPATH",        "RESOLV_HOST_CONF", "RES_OPTIONS", "TZDIR"};
    if (name.starts_with("LD_")) {
        return true;
    }
    for (std::string_view d : kDropped) {
        if (name == d) {
            return true;
        }
    }
    return false;
}

// Marks every descriptor from 3 up close-on-exec (the exec then closes them; the
// report pipe stays usable until then). Async-signal-safe.
void closeDescriptorsOnExec() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) {
        return;
    }
#endif
    long max = ::sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) {
        max = 65536;
    }
    for (int fd = 3; fd < max; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

// The program as a path, or the name as given when no executable is found (the
// start then fails with a message naming it).
std::string resolveProgram(const std::string& program) {
    std::string path = findProgram(program);
    return path.empty() ? program : path;
}

// argv for exec: the program name first, then the arguments. Built before any fork,
// so the child needs no allocation.
std::vector<char*> makeArgv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

bool writeFully(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Starts the program with posix_spawn: stdin from /dev/null, stdout on outFd (-1:
// the caller's), stderr to /dev/null when quietErrors, no descriptor from 3 up,
// default signal handling. Returns 0 or the error number.
int spawnProcess(pid_t& pid, const std::string& path, const std::vector<char*>& argv,
                 const std::vector<char*>& envp, const std::string& folder, int outFd, bool quietErrors) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    }
    if (quietErrors) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

// The program must be there and executable, and the working folder (when given)
// a folder, before anything is started.
bool canStart(const std::string& program, const std::string& path, const SpawnOptions& options) {
    if (!isExecutable(path)) {
        qv::diag::report("Cannot start " + program + ": no executable program of that name");
        return false;
    }
    struct stat st {};
    if (!options.workingFolder.empty() &&
        (::stat(options.workingFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        qv::diag::report("Cannot start " + program + ": working folder " + options.workingFolder +
                         " is not a folder");
        return false;
    }
    return true;
}

}  // namespace

std::vector<char*> childEnvp(std::vector<std::string>& storage) {
    storage = childEnvironment();
    std::vector<char*> envp;
    envp.reserve(storage.size() + 1);
    for (std::string& e : storage) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    return envp;
}

// In the forked child: only async-signal-safe calls from here on.
[[noreturn]] void execInChild(const char* path, char* const* argv, char* const* envp, const char* folder,
                              int reportFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        sigaction(sig, &dfl, nullptr);  // ignored signals would stay ignored across exec
    }
    closeDescriptorsOnExec();
    int error = 0;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) {
        error = errno;
    } else if (null != STDIN_FILENO) {
        ::close(null);
    }
    // dup2 clears close-on-exec on the copy; stdin of the child stays open.
    if (error == 0 && folder && folder[0] != '\0' && ::chdir(folder) != 0) {
        error = errno;
    }
    if (error == 0) {
        ::execve(path, argv, envp);
        error = errno;
    }
    writeFully(reportFd, &error, sizeof error);
    _exit(127);
}

std::string findProgram(const std::string& program) {
    if (program.empty()) {
        return "";
    }
    if (program.find('/') != std::string::npos) {
        return isExecutable(program) ? program : "";
    }
    const std::string path = getEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        const std::string folder =
            path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!folder.empty()) {
            const std::string candidate = withTrailingSlash(folder) + program;
            if (isExecutable(candidate)) {
                return candidate;
            }
        }
        if (colon == std::string::npos) {
            return "";
        }
        start = colon + 1;
    }
}

std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos || droppedFromChildren(entry.substr(0, eq))) {
            continue;
        }
        env.emplace_back(entry);
    }
    return env;
}

bool isExecutable(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options) {
    const std::string path = resolveProgram(program);
    if (!canStart(program, path, options)) {
        return false;
    }
    const std::vector<char*> argv = makeArgv(path, args);
    std::vector<std::string> envStorage;
    const std::vector<char*> envp = childEnvp(envStorage);
    const char* folder = options.workingFolder.empty() ? nullptr : options.workingFolder.c_str();

    // The exec result comes back through a pipe that closes on a successful exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        qv::diag::report("Cannot start " + program + ": " + std::strerror(errno));
        return false;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int saved = errno;
        ::close(report[0]);
        ::close(report[1]);
        qv::diag::report("Cannot start " + program + ": " + std::strerror(saved));
        return false;
    }
    if (middle == 0) {
        // The intermediate process: a new session, one more fork, then it ends at
        // once, so the program is inherited by init (or the subreaper) and the
        // caller has only the intermediate to reap.
        ::close(report[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            execInChild(argv[0], argv.data(), envp.data(), folder, report[1]);
        }
        if (child < 0) {
            const int error = errno;
            writeFully(report[1], &error, sizeof error);
        }
        _exit(0);
    }
    ::close(report[1]);
    int status = 0;
    // ECHILD: the caller ignores SIGCHLD and the kernel reaped the intermediate.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {
        qv::diag::report("Cannot start " + program + ": " + std::strerror(error));
        return false;
    }
    return true;
}

int spawnChild(const std::string& program, const std::vector<std::string>& args,
               const SpawnOptions& options) {
    const std::string path = resolveProgram(program);
    if (!canStart(program, path, options)) {
        return -1;
    }
    const std::vector<char*> argv = makeArgv(path, args);
    std::vector<std::string> envStorage;
    const std::vector<char*> envp = childEnvp(envStorage);

    pid_t pid = 0;
    const int rc = spawnProcess(pid, path, argv, envp, options.workingFolder, -1, false);
    if (rc != 0) {
        qv::diag::report("Cannot start " + program + ": " + std::strerror(rc));
        return -1;
    }
    return static_cast<int>(pid);
}

int spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                 const SpawnOptions& options) {
    const pid_t pid = spawnChild(program, args, options);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno == ECHILD) {
            // It ran: a caller that ignores SIGCHLD has the kernel reap it, and
            // waitpid returns only once it ended. Its exit code is lost, not its start.
            return kExitUnknown;
        }
        if (errno != EINTR) {
            return kExitUnknown;
        }
    }
    return exitCodeOf(status);
}

std::optional<std::string> captureOutput(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds wait) {
    const std::string path = findProgram(program);
    if (path.empty()) {
        return std::nullopt;
    }
    const std::vector<char*> argv = makeArgv(path, args);
    std::vector<std::string> envStorage;
    const std::vector<char*> envp = childEnvp(envStorage);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const int rc = spawnProcess(pid, path, argv, envp, std::string(), out[1], true);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd pfd{out[0], POLLIN, 0};
        const int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        char buf[4096];
        const ssize_t got = ::read(out[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            complete = true;
            break;
        }
        text.append(buf, static_cast<size_t>(got));
    }
    ::close(out[0]);
    if (!complete) {
        ::kill(pid, SIGKILL);  // a query that hangs is not waited for
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

}  // namespace qv::sys
