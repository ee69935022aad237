/*
 * Lists the calling user's processes by scanning the numeric entries under /proc and skipping the
 * caller, any entry whose owner differs from the caller's real user id, and any zombie. A process
 * is kept when the name equals, without regard to case, either the file name of its executable
 * link or the file name of argv[0]. processRunning and endProcesses each run a fresh scan, so
 * their result reflects /proc only at the moment of the call.
 */
#include "platform/system/ProcessList.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>

namespace qv::sys {
namespace {

// Returns the text after the last '/', or the whole string when there is none: "/usr/bin/app"
// gives "app", and "dir/" gives "".
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Differing lengths fail at once; otherwise each byte is lowered separately, and the cast to
// unsigned char keeps bytes above 127 from reaching tolower as negative values.
bool sameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The program file of a process: its executable (a replaced file reads "... (deleted)").
std::string exeName(const std::string& procDir) {
    char buf[4096];
    // readlink writes no terminating NUL, so the string is built from the returned count n; n <= 0
    // (no access, or no executable as for kernel threads) yields "".
    const ssize_t n = ::readlink((procDir + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    std::string target(buf, static_cast<size_t>(n));
    static const std::string kDeleted = " (deleted)";
    // The size test keeps a target that is nothing but " (deleted)"; "/opt/app (deleted)" becomes
    // "/opt/app" and then "app".
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) {
        target.resize(target.size() - kDeleted.size());
    }
    return baseName(target);
}

// The first word of the command line (a script's interpreter shows in exe instead).
std::string argv0Name(const std::string& procDir) {
    // cmdline holds the arguments separated by NUL, so reading up to the first NUL gives argv[0];
    // an empty cmdline gives "".
    std::ifstream in(procDir + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    return baseName(first);
}

}  // namespace

std::vector<int> processesNamed(const std::string& programName) {
    std::vector<int> found;
    // An empty name returns nothing, which also keeps the "" from an unreadable exe or cmdline
    // from ever matching.
    if (programName.empty()) {
        return found;
    }
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) {
        return found;
    }
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only all-digit entries are process ids; entries such as "self" are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const int pid = std::stoi(name);
        if (pid == self) {
            continue;
        }
        const std::string procDir = "/proc/" + name;
        struct stat st {};
        // A process that ended after readdir fails stat here and is skipped.
        if (::stat(procDir.c_str(), &st) != 0 || st.st_uid != me) {
            continue;
        }
        // A process that has ended but is not reaped yet runs nothing.
        std::ifstream stat(procDir + "/stat");
        std::string statLine((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name in parentheses may itself hold ')' and spaces, so the last ')' is used
        // and the state letter sits two places later: in "42 (a) b) Z 1" the last ')' is at 8 and
        // index 10 is 'Z'.
        const size_t close = statLine.rfind(')');
        if (close != std::string::npos && close + 2 < statLine.size() && statLine[close + 2] == 'Z') {
            continue;
        }
        // The argv[0] test lets a script match by its own name while exe names its interpreter.
        if (sameNoCase(exeName(procDir), programName) || sameNoCase(argv0Name(procDir), programName)) {
            found.push_back(pid);
        }
    }
    ::closedir(dir);
    return found;
}

bool processRunning(const std::string& programName) {
    return !processesNamed(programName).empty();
}

// Only signals that kill() accepted are counted; nothing waits for the processes to end.
int endProcesses(const std::string& programName) {
    int asked = 0;
    for (int pid : processesNamed(programName)) {
        if (::kill(pid, SIGTERM) == 0) {
            ++asked;
        }
    }
    return asked;
}

}  // namespace qv::sys
