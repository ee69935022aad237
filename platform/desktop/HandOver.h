#pragma once
// Handing a request to a desktop program (a mail client, a browser, a
// system-information tool) that may keep running long after it took the request:
// started detached, in a session of its own, and watched for a short while only.
// It ending within that time with a failure exit code means the hand-over failed;
// still running means it took the request. It is never waited for beyond that time
// and never left a zombie.
#include <chrono>
#include <string>
#include <vector>

namespace qv::desktop {

struct HandOverResult {
    bool started = false;  // the program was found and executed
    bool ended = false;    // it ended within the time given
    int exitCode = -1;     // when ended: its exit code (128 + signal when a signal ended it)
    std::string error;     // why it did not start
    // Started, and either still running or ended with exit code 0.
    bool succeeded() const { return started && (!ended || exitCode == 0); }
};

// program: a path, or a bare name looked up in PATH.
HandOverResult handOver(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds wait);

}  // namespace qv::desktop
