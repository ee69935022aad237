#pragma once
// Starting programs: detached (started and forgotten) and waited for.
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::sys {

struct SpawnOptions {
    std::string workingFolder;  // empty: the caller's
    bool hidden = false;        // informational on Linux (no console to hide)
};

// Every program started here gets stdin from /dev/null, stdout and stderr of the
// caller, no other descriptor (whatever their close-on-exec flag), default signal
// handling, and the caller's environment without the variables that change which
// code a program loads or how the C library behaves (childEnvironment()).

// Starts the program with the arguments and does not wait. The child is reaped by a
// double fork so it never becomes a zombie. Returns false when it could not start
// (missing, not executable).
bool spawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options = {});

// The exit code of a wait status: the program's own, 128 + signal when a signal ended
// it, else -1. Inline, so that a forked child may use it.
inline int exitCodeOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return -1;
}

// What spawnAndWait returns when the program ran but its exit status is gone:
// a caller that ignores SIGCHLD has the kernel reap its children.
inline constexpr int kExitUnknown = -2;

// Starts the program as a child of the caller and does not wait: returns its process
// id, or -1 when it could not start. The caller reaps it (waitpid).
int spawnChild(const std::string& program, const std::vector<std::string>& args,
               const SpawnOptions& options = {});

// Starts the program and waits for it to end. Returns its exit code, or -1 when it
// could not start, or 128 + signal when a signal ended it, or kExitUnknown.
int spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                 const SpawnOptions& options = {});

// The environment handed to a child: the caller's, less LD_* and the other
// variables the C library drops for privileged programs (GCONV_PATH, GLIBC_TUNABLES,
// LOCPATH, NLSPATH, ...). TMPDIR is kept: it is the user's temporary folder.
std::vector<std::string> childEnvironment();

// True when the path names a regular file that the user may execute.
bool isExecutable(const std::string& path);

// The full path of a program: a name with a "/" is checked as it is, a bare name is
// looked up in PATH (an empty PATH entry never means the working folder). "" when
// there is no such executable.
std::string findProgram(const std::string& program);

// Runs the program and returns what it wrote on stdout when it ended with exit code
// 0 within the time given; a program still running then is killed, and nothing is
// returned. Its stderr goes to /dev/null.
std::optional<std::string> captureOutput(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds wait);

// For callers that fork by themselves (to watch a program from a process of its own):
// the environment for the child, built before the fork (storage keeps the strings),
// and the exec in the forked child. execInChild sets what every program started here
// gets (see above), then execs; when the exec fails, its errno is written as an int
// to reportFd and the child ends with 127. Async-signal-safe.
std::vector<char*> childEnvp(std::vector<std::string>& storage);
[[noreturn]] void execInChild(const char* path, char* const* argv, char* const* envp, const char* folder,
                              int reportFd);

}  // namespace qv::sys
