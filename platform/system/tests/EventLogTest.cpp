/*
 * Checks that writeEvent reaches syslog through the real /dev/log route. A forked child in a
 * private mount namespace mounts an empty tmpfs on /dev, binds its own datagram socket at
 * /dev/log, writes three events and passes the raw datagrams back over a pipe. The parent reaps
 * the child, then checks each entry's priority prefix, identity with the child's pid, and message
 * text; without the rights to make the namespace the test is skipped.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/system/EventLog.h"

namespace {

using qv::sys::EventType;

// Exit code by which the child tells the parent to skip rather than fail.
constexpr int kNoNamespace = 77;

// In a child with its own mount namespace: a fresh /dev holding our own /dev/log
// socket, so the entries the real syslog(3) path writes can be read back. The child
// sends every datagram it received to the parent, separated by NUL.
[[noreturn]] void receiveInChild(int out) {
    // Making "/" recursively private first keeps the tmpfs on /dev from showing up in the host's
    // mount namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
        _exit(kNoNamespace);
    }
    const int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        _exit(2);
    }
    // The ten-second timeout ends the child with 3 when an entry never arrives instead of blocking
    // forever.
    timeval wait{10, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    qv::sys::writeEvent("QvEventTest", "The Progress log file is : /tmp/QVClient_1.log", EventType::Error);
    qv::sys::writeEvent("QvEventTest", "second", EventType::Warning);
    // A message holding % sequences must be logged literally, as expected[2] checks.
    qv::sys::writeEvent("Presetter.EXE", "third %s %n", EventType::Information);
    for (int i = 0; i < 3; ++i) {
        char buffer[2048];
        const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0) {
            _exit(3);
        }
        // Each datagram is followed by one NUL byte, the terminator of "", which is the separator
        // the parent splits on.
        if (write(out, buffer, static_cast<size_t>(n)) < 0 || write(out, "", 1) < 0) {
            _exit(4);
        }
    }
    _exit(0);
}

TEST(EventLog, EntriesReachSyslogWithIdentityAndPriority) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        receiveInChild(pipeFds[1]);
    }
    close(pipeFds[1]);
    std::string received;
    char buffer[4096];
    ssize_t n;
    // read returns 0 only once the child exits, because the parent closed its own write end above.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
        GTEST_SKIP() << "no private mount namespace here (needs root)";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::vector<std::string> entries;
    // Text after the last NUL would be dropped, but the child writes a NUL after every datagram.
    for (size_t start = 0, end; (end = received.find('\0', start)) != std::string::npos; start = end + 1) {
        entries.push_back(received.substr(start, end - start));
    }
    ASSERT_EQ(entries.size(), 3u);
    struct Expected {
        int priority;
        std::string ident;
        std::string message;
    };
    const std::string childPid = std::to_string(pid);
    const Expected expected[] = {
        {LOG_USER | LOG_ERR,
         "QvEventTest[" + childPid + "]: ", "The Progress log file is : /tmp/QVClient_1.log"},
        {LOG_USER | LOG_WARNING, "QvEventTest[" + childPid + "]: ", "second"},
        {LOG_USER | LOG_INFO, "Presetter.EXE[" + childPid + "]: ", "third %s %n"},  // not a format
    };
    for (size_t i = 0; i < 3; ++i) {
        // A datagram starts with "<facility|level>": LOG_USER|LOG_ERR is 8|3 = 11, giving "<11>".
        const std::string prefix = "<" + std::to_string(expected[i].priority) + ">";
        EXPECT_EQ(entries[i].substr(0, prefix.size()), prefix) << entries[i];
        // The timestamp between the prefix and the identity varies, so only the start and the
        // trailing "ident[pid]: message" are compared.
        const std::string tail = expected[i].ident + expected[i].message;
        EXPECT_TRUE(entries[i].size() >= tail.size() &&
                    entries[i].compare(entries[i].size() - tail.size(), tail.size(), tail) == 0)
            << entries[i];
    }
}

}  // namespace
