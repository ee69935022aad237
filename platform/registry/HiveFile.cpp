#include "platform/registry/HiveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/diag/Diag.h"
#include "platform/registry/RegFile.h"

namespace qv::reg {
namespace {

using FileIdentity = std::tuple<dev_t, ino_t, off_t, time_t, long>;

constexpr off_t kMaxHiveSize = 64 << 20;

// How long a write waits for the lock of a lock file that others could hold.
constexpr int kLockWaitMs = 5000;

// Malformed lines of a hive are reported once for each version of its file, not at
// every read (every call reads the hive afresh).
bool firstReadOf(const std::string& path, const struct stat& st) {
    static std::mutex mutex;
    static std::map<std::string, FileIdentity> seen;
    const FileIdentity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    std::lock_guard lock(mutex);
    auto [it, inserted] = seen.try_emplace(path, id);
    if (inserted) {
        return true;
    }
    if (it->second == id) {
        return false;
    }
    it->second = id;
    return true;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// The whole file, with its identity; nullopt when it cannot be opened or read.
// Opened without waiting (a FIFO or a device in a hive's place must never hang the
// reader) and read only when it is a regular file of a sensible size.
std::optional<std::string> readWhole(const std::string& path, struct stat& st) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxHiveSize) {
        qv::diag::report("registry: " + path + " is not a regular file of at most 64 MiB; read as empty");
        errno = EINVAL;
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        if (text.size() + static_cast<size_t>(n) > kMaxHiveSize) {
            return std::nullopt;
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

// Where a section of a file lands in a hive of the given root, if it belongs there.
std::optional<std::string> pathInHive(Root hiveRoot, const RegSection& s) {
    if (s.root == hiveRoot) {
        return s.path;
    }
    if (hiveRoot == Root::LocalMachine && s.root == Root::ClassesRoot) {
        return "SOFTWARE\\Classes\\" + s.path;
    }
    return std::nullopt;
}

KeyNode build(const HiveFile& hive, std::string_view text, bool report) {
    LineReport sink;
    if (report) {
        sink = [](std::string_view line) { qv::diag::report(line); };
    }
    const RegFile file = parseRegFile(text, hive.path, false, sink);
    KeyNode root;
    for (const auto& section : file.sections) {
        if (auto path = pathInHive(hive.root, section)) {
            applySection(root, *path, section);
        } else if (report) {
            qv::diag::report(hive.path + ":" + std::to_string(section.line) +
                             ": skipped registry line: key of another root than " + rootName(hive.root));
        }
    }
    return root;
}

bool isPermissionError(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ENOTDIR || err == ENOENT || err == ELOOP;
}

long refuse(const std::string& path, const char* what, int err) {
    if (!isPermissionError(err)) {
        qv::diag::report("registry: cannot " + std::string(what) + " " + path + ": " + std::strerror(err));
    }
    return kAccessDenied;
}

// Creates the folder and those above it that are missing.
bool makeFolders(const std::string& dir, mode_t mode) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    const size_t cut = dir.find_last_of('/');
    if (cut != std::string::npos && cut > 0 && !makeFolders(dir.substr(0, cut), mode)) {
        return false;
    }
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
        return false;
    }
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) {
        return ".";
    }
    return cut == 0 ? "/" : path.substr(0, cut);
}

// Whether the lock file is one only its owner (us) can open: no other user can then
// hold its lock. Older versions created it readable by all.
bool privateLock(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool sameFile(int fd, const std::string& path) {
    struct stat held {}, now {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
           held.st_ino == now.st_ino;
}

// Takes the hive's lock: an exclusive flock on "<hive>.lock", created 0600, which only
// our own writers can hold, so they wait in line for it. A lock file that other users
// can open (or that is not ours) is replaced by a private one once its lock is free,
// or when it is held beyond the wait: another user must never keep our writes out.
// The file is checked after locking to still be the one at the path, so a replaced
// lock file is never held by two writers at once. -1 and errno when the lock cannot
// be had.
int lockHive(const std::string& lockPath) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        Fd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        if (fd.get() < 0) {
            return -1;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return -1;
        }
        bool locked = false;
        if (privateLock(st)) {
            // Only our own writers can hold it, each for one change: wait in line.
            while (!(locked = ::flock(fd.get(), LOCK_EX) == 0) && errno == EINTR) {
            }
        } else {
            while (!(locked = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) &&
                   (errno == EWOULDBLOCK || errno == EINTR) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (!sameFile(fd.get(), lockPath)) {
            continue;  // replaced meanwhile: lock the file that is there now
        }
        if (!privateLock(st)) {
            // Replaced while we hold it (or while someone else blocks it): the new
            // file is created 0600 at the next attempt.
            if (::unlink(lockPath.c_str()) != 0) {
                return -1;
            }
            continue;
        }
        if (!locked) {
            return -1;
        }
        return fd.release();
    }
    errno = EWOULDBLOCK;
    return -1;
}

}  // namespace

KeyNode HiveFile::read() const {
    struct stat st {};
    const auto text = readWhole(path, st);
    if (!text) {
        return KeyNode();
    }
    return build(*this, *text, firstReadOf(path, st));
}

long HiveFile::change(const std::function<long(KeyNode&)>& alter) const {
    const std::string folder = folderOf(path);
    if (!makeFolders(folder, userPrivate ? 0700 : 0755)) {
        return refuse(folder, "create", errno);
    }
    const std::string lockPath = path + ".lock";
    Fd lock(lockHive(lockPath));
    if (lock.get() < 0) {
        return refuse(lockPath, "lock", errno);
    }

    // A hive file without any write permission counts as read-only even for root,
    // as the read-only attribute does.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
        return kAccessDenied;
    }
    std::string old;
    if (exists) {
        auto text = readWhole(path, st);
        if (!text) {
            return refuse(path, "read", errno);
        }
        old = std::move(*text);
    }
    KeyNode tree = build(*this, old, exists && firstReadOf(path, st));
    if (const long rc = alter(tree); rc != kSuccess) {
        return rc;
    }
    const std::string text = hiveFileBytes(writeHive(tree, root));
    if (exists && text == old) {
        return kSuccess;
    }
    if (text.size() > static_cast<size_t>(kMaxHiveSize)) {
        // Readers take a larger file for no hive at all: every setting in it would be lost.
        qv::diag::report("registry: " + path + " would grow beyond 64 MiB; the change is refused");
        return kInvalidData;
    }

    std::string temp = path + ".XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) {
        return refuse(folder, "write in", errno);
    }
    const mode_t mode = exists ? (st.st_mode & 07777) : (userPrivate ? 0600 : 0644);
    if (::fchmod(out.get(), mode) != 0 || !writeAll(out.get(), text) || ::fsync(out.get()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return refuse(temp, "write", err);
    }
    if (::close(out.release()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return refuse(path, "replace", err);
    }
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    return kSuccess;
}

}  // namespace qv::reg
