/*
 * Runs a dbus-daemon for one test from a fresh temporary folder and points
 * DBUS_SESSION_BUS_ADDRESS at it. start() writes a session configuration whose socket lives in
 * that folder, spawns the daemon with its address printed to descriptor 3 through a pipe, and
 * takes the first line read as the address. It then saves the old variable and sets the new one.
 * stop() kills and reaps the daemon, restores the variable and deletes the folder; the destructor
 * and every failure path call it. NoSessionBus uses the same save and restore helpers to point the
 * variable at a socket that does not exist.
 */
#include "tests/support/bus/PrivateBus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// Passed to posix_spawnp so the daemon inherits this process's current environment.
extern char** environ;

namespace qv::test {
namespace {

// Records whether the variable was set at all, not only its value, so a restore can unset it
// instead of leaving it set to an empty string.
void saveVariable(bool* had, std::string* value) {
    const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    *had = v != nullptr;
    if (v)
        *value = v;
}

void restoreVariable(bool had, const std::string& value) {
    if (had)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace

PrivateSessionBus::~PrivateSessionBus() {
    stop();
}

bool PrivateSessionBus::start(std::string* error) {
    // Calling stop() here cleans up whatever was made before the failure: the folder, and the
    // daemon once it has started.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvbus-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the string's writable buffer is passed.
    if (!::mkdtemp(tmpl.data()))
        return fail("mkdtemp failed");
    folder_ = tmpl;
    const std::string config = folder_ + "/session.conf";
    {
        std::ofstream out(config);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:path="
            << folder_
            << "/bus</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        if (!out)
            return fail("cannot write the bus configuration");
    }
    int pipeFds[2];
    // With O_CLOEXEC, neither end of the pipe leaks into other children. The dup2 onto descriptor
    // 3 clears close-on-exec on that copy, so only descriptor 3 reaches the daemon, matching
    // --print-address=3.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    std::string configArg = "--config-file=" + config;
    const char* argv[] = {"dbus-daemon", configArg.c_str(),   "--nofork",
                          "--nopidfile", "--print-address=3", nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return fail(std::string("cannot start dbus-daemon: ") + std::strerror(rc));
    }
    pid_ = pid;
    std::string line;
    char c;
    // Reads one byte at a time until a newline, end-of-file or an error, retrying on EINTR. The
    // newline is not kept, so line holds only the address.
    for (;;) {
        ssize_t n = ::read(pipeFds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    ::close(pipeFds[0]);
    if (line.empty())
        return fail("dbus-daemon printed no address");
    address_ = line;
    // The previous value is saved just before it is overwritten, so stop() can put back exactly
    // what was there.
    saveVariable(&hadPrevious_, &previous_);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return true;
}

void PrivateSessionBus::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status;
        // Reaps the daemon so it does not linger as a zombie; an interrupted wait is retried.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        restoreVariable(hadPrevious_, previous_);
    }
    if (!folder_.empty()) {
        std::error_code ec;
        // The error_code overload does not throw, so a failed removal cannot throw out of the
        // destructor.
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
    address_.clear();
}

NoSessionBus::NoSessionBus() {
    saveVariable(&hadPrevious_, &previous_);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvex-no-bus", 1);
}

NoSessionBus::~NoSessionBus() {
    restoreVariable(hadPrevious_, previous_);
}

}  // namespace qv::test
