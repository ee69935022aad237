#include "Client/core/startup/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/Environment.h"

namespace qv::startup {

InstanceLock::InstanceLock(std::string folder) {
    if (folder.empty()) {
        folder = qv::sys::runtimeFolder();
        // Without XDG_RUNTIME_DIR the runtime folder is a private folder of ours
        // that may not exist yet; the lock cannot be taken without it.
        qv::sys::ensurePrivateFolder(folder);
    }
    path_ = qv::sys::withTrailingSlash(folder) + kInstanceLockName;
}

InstanceLock::~InstanceLock() {
    Release();
}

bool InstanceLock::InstanceCheck() {
    if (fd_ >= 0) {
        return false;
    }
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy;
    }
    fd_ = fd;
    return false;
}

void InstanceLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the descriptor drops the lock
        fd_ = -1;
    }
}

}  // namespace qv::startup
