#include "Client/core/intake/SpoolAccess.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Client/core/ProgressLog.h"
#include "Client/resources/StringTable.h"
#include "platform/system/Environment.h"

namespace qv::intake {

namespace {

void fail(int id, UserMessages& messages) {
    std::string text = qv::res::loadString(id);
    Trace("ERROR - " + text);
    messages.show(text, MessageIcon::Exclamation);
}

// Opens without following a link and without waiting on a pipe; anything but a
// regular file is refused.
int openRegular(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool ValidSpoolPathAccess(const std::string& folder, UserMessages& messages) {
    Trace("BEGIN - Handler.ValidSpoolPathAccess", 1);
    std::string file = qv::sys::withTrailingSlash(folder) + kSpoolTestFile;
    bool ok = false;
    // Never through a symbolic link planted in the spool folder, and never held up
    // by a pipe or a device in place of the test file: only a regular file counts.
    int fd = openRegular(file, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) {
        fail(kMsgCannotAccess, messages);
    } else {
        bool written = writeAll(fd, "hello", 5);
        written = (::close(fd) == 0) && written;
        if (!written) {
            fail(kMsgCannotWrite, messages);
        } else {
            int rd = openRegular(file, O_RDONLY);
            char line[16] = {};
            ssize_t got = rd < 0 ? -1 : ::read(rd, line, sizeof line);
            if (rd >= 0) {
                ::close(rd);
            }
            if (got < 5 || std::string(line, 5) != "hello") {
                fail(kMsgCannotRead, messages);
            } else {
                ok = true;
            }
        }
    }
    ::unlink(file.c_str());
    Trace("END - Handler.ValidSpoolPathAccess", -1);
    return ok;
}

void ResolveSpoolPath(const Settings& settings, AppState& state, UserMessages& messages) {
    const std::string fallback = qv::sys::defaultSpoolFolder();
    std::string path = settings.GetSetting(kApp, kSectionSettings, "Path", fallback);
    if (!path.empty() && !qv::sys::isUsableSpoolSetting(path)) {
        Trace("Header.FindCitrixClient -- the spool Path \"" + path +
              "\" names no folder; the default spool folder is used");
    }
    if (!qv::sys::isUsableSpoolSetting(path)) {
        path = fallback;
    } else if (path == "~" || path.starts_with("~/")) {
        // The driver puts jobs below the user's home for such a path: so does the client.
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home == '/')
            path = home + path.substr(1);
    }
    state.gsSpoolPath = qv::sys::withTrailingSlash(path);
    if (state.gsSpoolPath == qv::sys::withTrailingSlash(fallback)) {
        // The platform's spool folder is made on demand; a folder the user chose is not.
        qv::sys::makeFolders(state.gsSpoolPath);
    }
    Trace("Header.FindCitrixClient -- Print path from module.ini : " + state.gsSpoolPath);
    ValidSpoolPathAccess(state.gsSpoolPath, messages);
}

}  // namespace qv::intake
