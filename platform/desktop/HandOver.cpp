/*
 * Starts a program detached and reports whether it started and how it ended within a wait. The
 * caller forks a middle process that makes a new session, forks a watcher and exits. The watcher
 * forks the program, waits for it and writes its exit code into the status pipe. The report pipe
 * tells the caller whether the exec worked, and the caller then polls the status pipe until the
 * deadline.
 */
#include "platform/desktop/HandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/Environment.h"
#include "platform/system/Process.h"

namespace qv::desktop {

namespace {

// Writes one int, retrying after a signal interrupt; false on a short write or any other error.
bool writeInt(int fd, int value) {
    for (;;) {
        const ssize_t n = ::write(fd, &value, sizeof value);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n == static_cast<ssize_t>(sizeof value);
    }
}

// Reads one int; 1 = read, 0 = end of file, -1 = error.
int readInt(int fd, int& value) {
    for (;;) {
        const ssize_t n = ::read(fd, &value, sizeof value);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == static_cast<ssize_t>(sizeof value)) {
            return 1;
        }
        return n == 0 ? 0 : -1;
    }
}

}  // namespace

HandOverResult handOver(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds wait) {
    HandOverResult result;
    const std::string path = sys::findProgram(program);
    if (path.empty()) {
        result.error = "no executable program " + program;
        return result;
    }
    // Everything the forked processes use is made before the fork.
    std::vector<char*> argv;
    // argv[0] is the resolved path and the vector ends with nullptr as exec requires; the pointers
    // stay valid across every fork because path and args live until return.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    // envStorage owns the strings envp points at, so it must outlive the exec.
    const std::vector<char*> envp = sys::childEnvp(envStorage);

    int report[2];  // the exec's errno; closes on a successful exec
    int status[2];  // the program's wait status, written by its watcher
    // O_CLOEXEC makes a successful exec close the program's copy of report[1], which is how the
    // caller learns the start worked; the program never inherits either pipe.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    if (::pipe2(status, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return result;
    }
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The middle process ends at once; the watcher it leaves behind belongs to
        // init (or the subreaper), waits for the program and reports its end.
        ::setsid();
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            const pid_t child = ::fork();
            if (child == 0) {
                sys::execInChild(argv[0], argv.data(), envp.data(), nullptr, report[1]);
            }
            ::close(report[1]);
            if (child < 0) {
                _exit(1);
            }
            int st = 0;
            while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
            }
            const int code = sys::exitCodeOf(st);
            ::signal(SIGPIPE, SIG_IGN);  // the caller may have stopped listening
            writeInt(status[1], code);
            _exit(0);
        }
        _exit(watcher < 0 ? 1 : 0);
    }
    ::close(report[1]);
    ::close(status[1]);
    if (middle < 0) {
        result.error = std::strerror(errno);
        ::close(report[0]);
        ::close(status[0]);
        return result;
    }
    // Reaping the middle process here leaves no zombie; the watcher it left now belongs to init or
    // a subreaper.
    int st = 0;
    while (::waitpid(middle, &st, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    // Blocks until the exec either succeeds (its copy of the write end closes, got 0) or writes
    // its errno (got 1); every other write end is already closed.
    const int got = readInt(report[0], execError);
    ::close(report[0]);
    // Example: a missing interpreter makes exec fail with ENOENT, got is 1 and the error is its
    // text.
    if (got != 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        result.error = got == 1 ? std::string(std::strerror(execError)) : "could not start";
        ::close(status[0]);
        return result;
    }
    result.started = true;
    pollfd pfd{status[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Example: with an 800 ms wait and 300 ms spent, poll waits 500 ms; a passed deadline
        // clamps to 0, one non-blocking check.
        const int n = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A hang-up without data leaves ended false.
        if (n > 0) {
            int code = 0;
            if (readInt(status[0], code) == 1) {
                result.ended = true;
                result.exitCode = code;
            }
        }
        break;
    }
    ::close(status[0]);
    return result;
}

}  // namespace qv::desktop
