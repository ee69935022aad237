/*
 * Wraps one inotify descriptor with at most one folder watch: watch() makes the descriptor on
 * first use and replaces the watched folder, and drain() reads waiting events without blocking and
 * hands each name to a callback. drain() also notices when the folder was deleted or moved and
 * drops the watch, so watching() turns false until watch() succeeds again. Moving an object hands
 * over both descriptors and leaves the source at -1, so only one object closes them.
 */
#include "platform/system/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qv::sys {

namespace {
// IN_MOVED_TO and IN_CLOSE_WRITE report finished names; the two self events report losing the
// folder; IN_ONLYDIR makes adding the watch fail on a non-folder.
constexpr uint32_t kMask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}

FolderWatch::~FolderWatch() {
    close();
}

// The source keeps -1 in both, so its destructor closes nothing.
FolderWatch::FolderWatch(FolderWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), wd_(std::exchange(other.wd_, -1)), folder_(std::move(other.folder_)) {}

FolderWatch& FolderWatch::operator=(FolderWatch&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        wd_ = std::exchange(other.wd_, -1);
        folder_ = std::move(other.folder_);
    }
    return *this;
}

// Drops the whole instance, so the next watch() makes a new descriptor and fd() changes.
void FolderWatch::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    wd_ = -1;
}

bool FolderWatch::watch(const std::string& folder, std::string* why) {
    if (fd_ < 0) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            if (why)
                *why = std::string("inotify_init1: ") + std::strerror(errno);
            return false;
        }
    }
    // The same folder again keeps its watch; inotify then updates it instead of adding a second
    // one.
    if (wd_ >= 0 && folder != folder_) {
        ::inotify_rm_watch(fd_, wd_);
        wd_ = -1;
    }
    // Set before the attempt, so folder() names it even after a failure.
    folder_ = folder;
    int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) {
        wd_ = -1;
        if (why)
            *why = std::string("inotify_add_watch: ") + std::strerror(errno);
        return false;
    }
    wd_ = wd;
    return true;
}

int FolderWatch::drain(const std::function<void(const std::string& name)>& onName) {
    if (fd_ < 0)
        return 0;
    int names = 0;
    // Aligned so that reading an inotify_event at the start of each record is valid.
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // With IN_NONBLOCK, an empty queue ends the read with EAGAIN, which stops the loop.
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if ((ev->mask & IN_Q_OVERFLOW) != 0) {
                // Events were lost: the caller hears of a change without a name.
                ++names;
                if (onName)
                    onName(std::string());
                continue;
            }
            // Checked after the overflow test, because an overflow event carries no watch of ours.
            if (ev->wd != wd_)
                continue;  // a watch dropped earlier
            if ((ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                // The folder went away: its watch is gone (or useless) until watch() again.
                if ((ev->mask & IN_MOVE_SELF) != 0)
                    ::inotify_rm_watch(fd_, wd_);
                wd_ = -1;
                continue;
            }
            // Events about the folder itself carry no name.
            if (ev->len == 0)
                continue;
            ++names;
            if (onName)
                onName(std::string(ev->name));
        }
    }
    return names;
}

}  // namespace qv::sys
