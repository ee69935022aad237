#pragma once
// Starting programs: detached (started and forgotten) and waited for.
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

// What spawnAndWait returns when the program ran but its exit status is gone:
// a caller that ignores SIGCHLD has the kernel reap its children.
inline constexpr int kExitUnknown = -2;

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

}  // namespace qv::sys
