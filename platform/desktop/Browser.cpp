#include "platform/desktop/Browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/desktop/HandOver.h"
#include "platform/system/Environment.h"
#include "platform/text/AsciiCase.h"

extern char** environ;

namespace qv::desktop {

namespace {

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) {
        return "";
    }
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

bool isFile(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The Exec value of the [Desktop Entry] group.
std::string execOf(const std::string& desktopFile) {
    std::ifstream in(desktopFile);
    bool inEntry = false;
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (!line.empty() && line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (inEntry && line.rfind("Exec", 0) == 0) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos && trim(line.substr(4, eq - 4)).empty()) {
                return trim(line.substr(eq + 1));
            }
        }
    }
    return "";
}

}  // namespace

std::optional<std::string> captureOutput(const std::string& program, const std::vector<std::string>& args,
                                         std::chrono::milliseconds wait) {
    const std::string path = findProgram(program);
    if (path.empty()) {
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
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

std::vector<std::string> splitExec(const std::string& exec) {
    std::vector<std::string> out;
    std::string cur;
    bool inQuotes = false;
    bool have = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (inQuotes) {
            if (c == '\\' && i + 1 < exec.size()) {
                cur += exec[++i];
            } else if (c == '"') {
                inQuotes = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            inQuotes = true;
            have = true;
        } else if (c == ' ' || c == '\t') {
            if (have) {
                out.push_back(cur);
                cur.clear();
                have = false;
            }
        } else {
            cur += c;
            have = true;
        }
    }
    if (have) {
        out.push_back(cur);
    }
    return out;
}

std::string findDesktopFile(const std::string& desktopId) {
    if (desktopId.empty() || desktopId.find('/') != std::string::npos) {
        return "";
    }
    std::vector<std::string> bases;
    const std::string home = qv::sys::getEnv("HOME").value_or("");
    bases.push_back(qv::sys::getEnv("XDG_DATA_HOME").value_or(home + "/.local/share"));
    std::string dirs = qv::sys::getEnv("XDG_DATA_DIRS").value_or("");
    if (dirs.empty()) {
        dirs = "/usr/local/share:/usr/share";
    }
    size_t start = 0;
    for (;;) {
        const size_t colon = dirs.find(':', start);
        bases.push_back(dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    for (const std::string& base : bases) {
        if (base.empty()) {
            continue;
        }
        // "vendor-app.desktop" may also live as applications/vendor/app.desktop.
        std::string id = desktopId;
        for (;;) {
            const std::string candidate = qv::sys::withTrailingSlash(base) + "applications/" + id;
            if (isFile(candidate)) {
                return candidate;
            }
            const size_t dash = id.find('-');
            if (dash == std::string::npos) {
                break;
            }
            id[dash] = '/';
        }
    }
    return "";
}

std::optional<DesktopCommand> defaultBrowser() {
    using namespace std::chrono_literals;
    std::string id;
    if (auto out = captureOutput("xdg-mime", {"query", "default", "text/html"}, 5s)) {
        id = trim(*out);
    }
    if (id.empty()) {
        if (auto out = captureOutput("xdg-settings", {"get", "default-web-browser"}, 5s)) {
            id = trim(*out);
        }
    }
    // Several ids may be given, separated by ";": the first one that exists wins.
    size_t start = 0;
    while (start <= id.size()) {
        const size_t semi = id.find(';', start);
        const std::string one =
            trim(id.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        const std::string file = findDesktopFile(one);
        if (!file.empty()) {
            DesktopCommand c{one, splitExec(execOf(file))};
            if (!c.argv.empty()) {
                return c;
            }
        }
        if (semi == std::string::npos) {
            break;
        }
        start = semi + 1;
    }
    return std::nullopt;
}

std::vector<std::string> commandFor(const DesktopCommand& command, const std::string& address) {
    std::vector<std::string> out;
    bool placed = false;
    for (const std::string& arg : command.argv) {
        std::string a;
        for (size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%' || i + 1 >= arg.size()) {
                a += arg[i];
                continue;
            }
            const char code = arg[++i];
            if (code == 'u' || code == 'U' || code == 'f' || code == 'F') {
                if (!placed) {
                    a += address;
                    placed = true;
                }
            } else if (code == '%') {
                a += '%';
            }
            // %i, %c, %k and the deprecated codes are left out.
        }
        if (!a.empty() || arg.empty()) {
            out.push_back(a);
        }
    }
    if (!placed) {
        out.push_back(address);
    }
    return out;
}

bool isWebAddress(const std::string& address) {
    const size_t colon = address.find("://");
    if (colon == std::string::npos) {
        return false;
    }
    const std::string scheme = address.substr(0, colon);
    if (!qv::text::equalsNoCase(scheme, "http") && !qv::text::equalsNoCase(scheme, "https")) {
        return false;
    }
    const std::string rest = address.substr(colon + 3);
    const size_t end = rest.find_first_of("/?#");
    const std::string host = rest.substr(0, end);
    if (host.empty() || host.find_first_of(" \t\r\n\"'<>\\") != std::string::npos) {
        return false;
    }
    return address.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace qv::desktop
