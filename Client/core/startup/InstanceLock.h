#pragma once
// The single-instance lock: an exclusive advisory lock on the file
// "NorvaleUniversalprinterDriver.lock" in the user's runtime folder, held for the
// life of the process. The kernel drops it when the process ends, however it ends.
#include <string>

namespace qv::startup {

inline constexpr const char* kInstanceLockName = "NorvaleUniversalprinterDriver.lock";

class InstanceLock {
  public:
    // folder: where the lock file lives (default: qv::sys::runtimeFolder()).
    explicit InstanceLock(std::string folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when another instance holds the lock (this one then holds nothing).
    // False when this instance now holds it, or when no lock file can be made at
    // all (the program then runs without the guard rather than not at all).
    bool InstanceCheck();
    bool held() const { return fd_ >= 0; }
    void Release();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace qv::startup
