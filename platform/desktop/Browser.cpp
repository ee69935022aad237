/*
 * Finds the program that opens a MIME type or web addresses, and builds its command line. It asks
 * xdg-mime (and, for the browser, xdg-settings) for desktop ids. It searches the XDG data
 * directories for the matching .desktop file and reads its Exec value. Then it splits that value
 * into arguments and puts the address in place of its file or URL field code. isWebAddress is a
 * separate check that an address is http or https with a plain host.
 */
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
#include "platform/system/Process.h"
#include "platform/text/AsciiCase.h"

namespace qv::desktop {

namespace {

// Strips spaces, tabs, CR and LF from both ends; a string made only of these becomes empty.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) {
        return "";
    }
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

bool isFile(const std::string& p) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as a file; directories and
    // missing paths do not.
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
        // Only whitespace may stand between "Exec" and "=". This skips keys such as "Exec[xx]" or
        // longer names starting with Exec, and the first match in the group wins.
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

// Splits an Exec value on spaces and tabs. Double quotes group words, and inside them a backslash
// takes the next character literally. For example, app -x "a b" "" gives app, -x, a b and an empty
// argument, because an opening quote alone marks an argument. A missing closing quote runs to the
// end.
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
    // An id with a slash is refused, so the lookup cannot leave the applications folders.
    if (desktopId.empty() || desktopId.find('/') != std::string::npos) {
        return "";
    }
    std::vector<std::string> bases;
    const std::string home = qv::sys::getEnv("HOME").value_or("");
    // The user's data folder comes first, then each XDG_DATA_DIRS entry in order; the first base
    // that holds the file wins.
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
        // Each pass turns the next dash into a slash, left to right. So "a-b-c.desktop" is tried
        // as a-b-c.desktop, then a/b-c.desktop, then a/b/c.desktop.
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

namespace {

// The first of the ";"-separated desktop ids that names an entry with an Exec line.
std::optional<DesktopCommand> firstUsableEntry(const std::string& ids) {
    size_t start = 0;
    // Using <= means a piece after a trailing ";" is still tried; it is empty, and findDesktopFile
    // rejects it.
    while (start <= ids.size()) {
        const size_t semi = ids.find(';', start);
        const std::string one =
            trim(ids.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        const std::string file = findDesktopFile(one);
        if (!file.empty()) {
            DesktopCommand c{one, splitExec(execOf(file))};
            // An entry whose Exec is missing or splits to nothing is passed over for the next id.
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

}  // namespace

std::optional<DesktopCommand> defaultApplicationFor(const std::string& mimeType) {
    using namespace std::chrono_literals;
    if (auto out = sys::captureOutput("xdg-mime", {"query", "default", mimeType}, 5s)) {
        return firstUsableEntry(trim(*out));
    }
    return std::nullopt;
}

std::optional<DesktopCommand> defaultBrowser() {
    using namespace std::chrono_literals;
    // The text/html handler is preferred; xdg-settings is asked only when that gives no usable
    // entry.
    if (auto c = defaultApplicationFor("text/html")) {
        return c;
    }
    if (auto out = sys::captureOutput("xdg-settings", {"get", "default-web-browser"}, 5s)) {
        return firstUsableEntry(trim(*out));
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
    // When Exec has no file or URL code, the address is appended as the last argument.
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
    // The host runs up to the first "/", "?" or "#". It must be non-empty and hold no whitespace,
    // quotes, angle brackets or backslash, and the whole address must hold no whitespace.
    const size_t end = rest.find_first_of("/?#");
    const std::string host = rest.substr(0, end);
    if (host.empty() || host.find_first_of(" \t\r\n\"'<>\\") != std::string::npos) {
        return false;
    }
    return address.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace qv::desktop
