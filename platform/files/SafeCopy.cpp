/*
 * Copies a regular file through a temporary file in the target's folder. The data is written,
 * given 0666 less the umask, synced and closed, then renamed over the target, and the folder is
 * synced last. A failure at or before the rename unlinks the temporary file and returns its errno,
 * with a message naming the path. Fd owns each descriptor, so early returns close them.
 */
#include "platform/files/SafeCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace qv::files {
namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    // Closes and reports the close's own failure (a delayed write error).
    int close() {
        const int fd = fd_;
        fd_ = -1;
        // fd_ is cleared first, so the destructor does not close the descriptor again. The errno
        // of the close is returned only when one was open; otherwise the result is 0.
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

  private:
    int fd_;
};

CopyResult failure(int error, const std::string& what, const std::string& path) {
    return CopyResult{error, what + " " + path + ": " + std::strerror(error)};
}

// The process's umask, read without changing it (another thread may create files).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            // The field is octal and strtoul skips the tab before it, so "Umask:\t0022" gives 022.
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
        }
    }
    // 022 is used when no Umask line is read.
    return 022;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // Examples: "report.pdf" gives ".", "/x.pdf" gives "/", and "/a/b.pdf" gives "/a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

int copyData(int in, int out) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        const char* p = buffer;
        size_t left = static_cast<size_t>(n);
        while (left > 0) {
            const ssize_t w = ::write(out, p, left);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                // A write that returns 0 makes no progress, so it is reported as ENOSPC rather
                // than retried forever.
                return w < 0 ? errno : ENOSPC;
            }
            p += w;
            left -= static_cast<size_t>(w);
        }
    }
}

}  // namespace

CopyResult copyFileSafely(const std::string& from, const std::string& to) {
    // A name that is empty or ends in a slash cannot name a file, so it is refused before the
    // source is opened.
    if (to.empty() || to.back() == '/') {
        return failure(EISDIR, "Cannot write", to);
    }
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        return failure(errno, "Cannot read", from);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        return failure(errno, "Cannot read", from);
    }
    if (!S_ISREG(st.st_mode)) {
        return failure(EINVAL, "Cannot read", from);
    }
    // A folder under the chosen name is never replaced.
    struct stat target {};
    // stat follows symbolic links, so a link that points to a folder is refused as well.
    if (::stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        return failure(EISDIR, "Cannot write", to);
    }

    const std::string folder = folderOf(to);
    std::string temp = folder + "/.qvsave-XXXXXX";
    // Keeping the temporary file in the target's folder keeps the rename within one folder.
    // mkostemp fills in the XXXXXX in place, giving the name unlinked on failure.
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) {
        return failure(errno, "Cannot write in", folder);
    }
    int error = copyData(in.get(), out.get());
    // With umask 027, the mode set here is 0640.
    if (error == 0 && ::fchmod(out.get(), 0666 & ~currentUmask()) != 0) {
        error = errno;
    }
    if (error == 0 && ::fsync(out.get()) != 0) {
        error = errno;
    }
    // The close always runs, but its error counts only if no earlier step failed.
    if (const int closed = out.close(); error == 0) {
        error = closed;
    }
    if (error == 0 && ::rename(temp.c_str(), to.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.c_str());
        return failure(error, "Cannot write", to);
    }
    // The new name itself is made durable with the folder.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    // A failed open or fsync of the folder is ignored, since the copy already stands under the
    // target name.
    return {};
}

}  // namespace qv::files
