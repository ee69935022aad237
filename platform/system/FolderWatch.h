#pragma once
// Change events of one folder through inotify: names that were moved into it or
// closed after writing. One inotify instance for the object's life (its descriptor
// stays the same, so an event loop can watch it once); the folder's watch can be
// dropped and added again, for a folder removed and re-created while a program runs.
#include <functional>
#include <string>

namespace qv::sys {

class FolderWatch {
  public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    FolderWatch(FolderWatch&& other) noexcept;
    FolderWatch& operator=(FolderWatch&& other) noexcept;

    // Watches folder (replacing any earlier folder). False, with why, when inotify or
    // the folder cannot be watched (no such folder, inotify limits reached).
    bool watch(const std::string& folder, std::string* why = nullptr);
    // True while the folder's watch is in place; false once the folder was removed or
    // moved away (the kernel drops the watch) and after a failed watch().
    bool watching() const { return wd_ >= 0; }
    const std::string& folder() const { return folder_; }
    // The inotify descriptor (-1 before the first successful start); readable when events wait.
    int fd() const { return fd_; }
    // Reads every waiting event without blocking and calls onName with each name
    // published in the folder, or with an empty name when the kernel's queue overflowed
    // (events were lost). Returns the number of calls.
    int drain(const std::function<void(const std::string& name)>& onName);
    void close();

  private:
    int fd_ = -1;
    int wd_ = -1;
    std::string folder_;
};

}  // namespace qv::sys
