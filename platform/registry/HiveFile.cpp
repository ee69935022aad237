#include "platform/registry/HiveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/diag/Diag.h"
#include "platform/registry/RegFile.h"

namespace qv::reg {
namespace {

using FileIdentity = std::tuple<dev_t, ino_t, off_t, time_t, long>;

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
std::optional<std::string> readWhole(const std::string& path, struct stat& st) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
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
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, userPrivate ? 0600 : 0644));
    if (lock.get() < 0) {
        return refuse(lockPath, "open", errno);
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return refuse(lockPath, "lock", errno);
        }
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
    const std::string text = writeHive(tree, root);
    if (exists && text == old) {
        return kSuccess;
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
