#pragma once
// Starting programs: detached (started and forgotten) and waited for.
#include <string>
#include <vector>

namespace qv::sys {

struct SpawnOptions {
    std::string workingFolder;  // empty: the caller's
    bool hidden = false;        // informational on Linux (no console to hide)
};

// Starts the program with the arguments and does not wait. The child is reaped by a
// double fork so it never becomes a zombie. Returns false when it could not start
// (missing, not executable).
bool spawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options = {});

// Starts the program and waits for it to end. Returns its exit code, or -1 when it
// could not start, or 128 + signal when a signal ended it.
int spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                 const SpawnOptions& options = {});

// True when the path names a regular file that the user may execute.
bool isExecutable(const std::string& path);

}  // namespace qv::sys
