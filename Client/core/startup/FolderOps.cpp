/*
 * Wraps POSIX file calls for the spool and private folders: listing regular files by extension in
 * a stable order, spotting driver partial files, testing flock locks, and querying free room, file
 * kinds, sizes and times. lstatRegular sits under the listing, size and time queries, so a
 * symbolic link never counts as a file there. MoveFile tries a rename first and falls back to a
 * hard link or copyThenRemove; every move answers 0 or an errno value.
 */
#include "Client/core/startup/FolderOps.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::startup {

namespace {

// lstat does not follow a link, so a link to a regular file reports as a link and fails S_ISREG.
bool lstatRegular(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies across file systems and deletes the source only once the copy is fsynced and closed
// without error; on any failure the target is unlinked, the source stays and the errno is
// returned.
int copyThenRemove(const std::string& from, const std::string& to, bool noReplace) {
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    // With noReplace, O_EXCL makes an existing target fail with EEXIST; otherwise the target is
    // truncated. A newly created file gets mode 0600.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (noReplace ? O_EXCL : O_TRUNC);
    int out = ::open(to.c_str(), flags, 0600);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return e;
    }
    char buf[65536];
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        // write may take fewer bytes than asked, so the loop goes on from done until the whole
        // chunk is out; EINTR retries the same write.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                err = errno;
                break;
            }
            done += w;
        }
        if (err != 0) {
            break;
        }
    }
    if (err == 0 && ::fsync(out) != 0) {
        err = errno;
    }
    ::close(in);
    if (::close(out) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(to.c_str());
        return err;
    }
    if (::unlink(from.c_str()) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace

std::vector<std::string> ListJobFiles(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    std::string base = folder;
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // The name must be longer than the extension, so a file named just ".pdf" is not listed.
        if (name.size() <= extension.size()) {
            continue;
        }
        if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
            continue;
        }
        struct stat st;
        if (lstatRegular(base + name, st)) {
            names.push_back(std::move(name));
        }
    }
    ::closedir(dir);
    // Case-insensitive order with byte order breaking ties: "A.pdf" sorts before "a.pdf", and both
    // before "B.pdf".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = ::strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

bool IsPartialFileName(const std::string& name) {
    static const std::string kSuffix = ".qvpart";
    // Needs a leading dot, the ".qvpart" suffix and at least one character between: ".a.qvpart" (9
    // characters) passes, "..qvpart" (8) does not.
    return name.size() > kSuffix.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

std::vector<std::string> ListPartialFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (std::string& name : ListJobFiles(folder, ".qvpart")) {
        if (IsPartialFileName(name)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

bool IsFileLocked(const std::string& path) {
    // A read-only descriptor can take a lock too, so a file we may not write is
    // still tested; O_NONBLOCK keeps a pipe from holding the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Only a refusal with EWOULDBLOCK counts as held; a granted lock is released by the close
    // below, and a file that cannot be opened reports unlocked.
    bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

std::optional<FreeRoom> FreeRoomOf(const std::string& folder) {
    struct statvfs vfs;
    if (::statvfs(folder.c_str(), &vfs) != 0) {
        return std::nullopt;
    }
    // Bytes free to unprivileged users are f_bavail blocks of f_frsize each; the second figure is
    // the free inode count.
    return FreeRoom{static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize),
                    static_cast<long long>(vfs.f_favail)};
}

bool SameFileSystem(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // stat follows links, so two paths count as one file system when their targets share st_dev.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return lstatRegular(path, st);
}

std::optional<long long> FileSize(const std::string& path) {
    struct stat st;
    if (!lstatRegular(path, st)) {
        return std::nullopt;
    }
    return static_cast<long long>(st.st_size);
}

std::optional<FileTime> ModificationTime(const std::string& path) {
    struct stat st;
    if (!lstatRegular(path, st)) {
        return std::nullopt;
    }
    auto d = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return FileTime(std::chrono::duration_cast<FileTime::duration>(d));
}

int MoveFile(const std::string& from, const std::string& to, bool noReplace) {
    int rc = noReplace ? ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)
                       : ::rename(from.c_str(), to.c_str());
    if (rc == 0) {
        return 0;
    }
    int err = errno;
    // A file system without RENAME_NOREPLACE answers EINVAL. If link then fails with EXDEV, the
    // move goes on to the copy below.
    if (err == EINVAL && noReplace) {
        // A file system without RENAME_NOREPLACE: a hard link fails on an existing target.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return 0;
        }
        err = errno;
    }
    if (err == EXDEV) {
        return copyThenRemove(from, to, noReplace);
    }
    return err;
}

std::string FileNamePart(const std::string& path) {
    // "/a/b.pdf" gives "b.pdf"; a path without a slash comes back whole.
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReplaceExtension(const std::string& path, const std::string& oldExt, const std::string& newExt) {
    // The suffix test is case-sensitive: "x.pcf" becomes "x.ppf", while "x.PCF" comes back
    // unchanged.
    if (path.size() < oldExt.size() ||
        path.compare(path.size() - oldExt.size(), oldExt.size(), oldExt) != 0) {
        return path;
    }
    return path.substr(0, path.size() - oldExt.size()) + newExt;
}

}  // namespace qv::startup
