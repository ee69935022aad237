/*
 * Reads environment variables, derives the user's temporary, runtime and spool folders from them,
 * and creates or checks folders that only the user controls. Folder variables count only when they
 * hold an absolute path; otherwise each folder falls back to a place under the home folder, which
 * itself comes from HOME, then the password entry, then "/". ensurePrivateFolder relies on
 * makeFolders for the parents, creates the last part itself, then checks it through a descriptor
 * opened without following links. Failures come back as false, with a text through an optional
 * pointer or in errno.
 */
#include "platform/system/Environment.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>
#include "platform/text/AsciiCase.h"

// The process environment, scanned directly so that getEnv can also match names in another case.
extern char** environ;

namespace qv::sys {
namespace {

using text::equalsNoCase;

// A folder variable counts only when it names an absolute path: a relative or
// empty value would put private files wherever the process happens to run.
std::optional<std::string> folderVariable(std::string_view name) {
    // getEnv also matches other cases, so a variable "home" is accepted when no exact HOME is set.
    auto value = getEnv(name);
    if (value && !value->empty() && value->front() == '/') {
        return value;
    }
    return std::nullopt;
}

std::string homeFolder() {
    if (auto home = folderVariable("HOME")) {
        return *home;
    }
    // The room getpwuid_r has for the entry's strings; an entry that needs more makes it fail, and
    // the fallback is "/".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Only an absolute home folder from the password entry is used; an empty or relative one gives
    // "/".
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return "/";
}

std::string withoutTrailingSlashes(std::string path) {
    // size() > 1 keeps a lone "/" as the root instead of emptying it; "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Callers that pass nullptr get only the boolean result.
void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

}  // namespace

std::optional<std::string> getEnv(std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> other;
    // An exact match returns at once; the first case-insensitive match is kept only as a fallback,
    // so with both TEMP and temp set, getEnv("temp") gives temp's value wherever it stands.
    // Entries without "=" are skipped.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = text.substr(0, eq);
        if (key == name) {
            return std::string(text.substr(eq + 1));
        }
        if (!other && equalsNoCase(key, name)) {
            other = std::string(text.substr(eq + 1));
        }
    }
    return other;
}

std::string tempFolder() {
    // The first of these holding an absolute path wins, and each result ends with "/".
    for (const char* name : {"temp", "TMPDIR", "XDG_RUNTIME_DIR"}) {
        if (auto folder = folderVariable(name)) {
            return withTrailingSlash(*folder);
        }
    }
    // Not the shared /tmp: another user could make the folders we expect there
    // before us. A folder in the user's own cache cannot be taken that way.
    if (auto cache = folderVariable("XDG_CACHE_HOME")) {
        return withTrailingSlash(*cache) + "quorvex/tmp/";
    }
    // With HOME=/home/u and no XDG_CACHE_HOME, the result is "/home/u/.cache/" followed by the
    // program's tmp folder.
    return withTrailingSlash(homeFolder()) + ".cache/quorvex/tmp/";
}

std::string runtimeFolder() {
    if (auto folder = folderVariable("XDG_RUNTIME_DIR")) {
        return withTrailingSlash(*folder);
    }
    // The effective uid in the name keeps users who share one temporary folder apart: uid 1000
    // gives a name ending "-runtime-1000/".
    return tempFolder() + "quorvex-runtime-" + std::to_string(geteuid()) + "/";
}

bool isUsableSpoolSetting(std::string_view path) {
    // "~user/x", "./x" and "x" are refused; only "/...", "~" and "~/..." pass.
    return !path.empty() && (path.front() == '/' || path == "~" || path.starts_with("~/"));
}

std::string defaultSpoolFolder() {
    std::string data;
    if (auto folder = folderVariable("XDG_DATA_HOME")) {
        data = withTrailingSlash(*folder);
    } else {
        data = withTrailingSlash(homeFolder()) + ".local/share/";
    }
    return data + "quorvex/spool/";
}

bool ensurePrivateFolder(const std::string& path, std::string* error) {
    // Trailing slashes go first so that rfind finds the parent's separator: "/a/b/" becomes
    // "/a/b", whose parent is "/a".
    const std::string folder = withoutTrailingSlashes(path);
    if (folder.empty()) {
        setError(error, "no folder name");
        return false;
    }
    const size_t slash = folder.rfind('/');
    // slash > 0 skips the root as a parent ("/a" has its slash at 0); a name without "/" has no
    // parent to create.
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash))) {
        setError(error, folder.substr(0, slash) + ": cannot be created: " + std::strerror(errno));
        return false;
    }
    // The last part is made here, not by makeFolders, so that EEXIST leads to the checks below
    // rather than to acceptance.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, folder + ": cannot be created: " + std::strerror(errno));
        return false;
    }
    // Opened without following a link, so the checks and the mode change below act
    // on the folder itself and not on what a link would point at.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved because lstat below can overwrite it before the message is chosen.
        const int saved = errno;
        struct stat st {};
        // O_NOFOLLOW makes open fail on a link, so lstat tells that case apart from a non-folder
        // (ENOTDIR).
        if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            setError(error, folder + ": is a symbolic link");
        } else if (saved == ENOTDIR) {
            setError(error, folder + ": is not a folder");
        } else {
            setError(error, folder + ": cannot be opened: " + std::strerror(saved));
        }
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        setError(error, folder + ": cannot be examined: " + std::strerror(errno));
    } else if (st.st_uid != ::geteuid()) {
        setError(error, folder + ": belongs to another user (uid " + std::to_string(st.st_uid) + ")");
        ok = false;
    } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        // Ours but open to others (or created under a restrictive umask): made private.
        setError(error, folder + ": mode cannot be set to 0700: " + std::strerror(errno));
        ok = false;
    }
    ::close(fd);
    return ok;
}

bool isOwnFolder(const std::string& path, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        if (why) {
            *why = path + ": " + reason;
        }
        return false;
    };
    struct stat st {};
    // stat follows a link, so the checks apply to the folder it points at.
    if (::stat(path.c_str(), &st) != 0) {
        return refuse(std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return refuse("not a folder");
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return refuse("owned by another user");
    }
    if (st.st_mode & S_IWOTH) {
        return refuse("other users can write in it");
    }
    if (st.st_mode & S_IWGRP) {
        // A private group of the user alone (one per user, as Debian makes them) is fine.
        const group* g = ::getgrgid(st.st_gid);
        // Group write is accepted only for the process's effective group with an empty member
        // list; a group getgrgid cannot find is refused.
        const bool ownGroup = st.st_gid == ::getegid() && g && (!g->gr_mem || !g->gr_mem[0]);
        if (!ownGroup) {
            return refuse("a group of other users can write in it");
        }
    }
    return true;
}

bool makeFolders(const std::string& path) {
    const std::string folder = withoutTrailingSlashes(path);
    if (folder.empty()) {
        // ENOENT is set so that a caller formatting errno still gets a meaningful text.
        errno = ENOENT;
        return false;
    }
    size_t at = 0;
    for (;;) {
        // Searching from at + 1 skips a leading "/": "/a/b" is made as "/a", then "/a/b".
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (at == std::string::npos) {
            break;
        }
    }
    struct stat st {};
    // EEXIST was accepted for every part, so this checks that the final path really is a folder.
    if (::stat(folder.c_str(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string userName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Order: the password entry's name, then USER (any case, through getEnv), then the numeric
    // uid.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    if (auto user = getEnv("USER"); user && !user->empty()) {
        return *user;
    }
    return std::to_string(geteuid());
}

std::string withTrailingSlash(std::string path) {
    // An empty path stays empty, so prefixing it to a name never turns that name into a path at
    // the root.
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

}  // namespace qv::sys
