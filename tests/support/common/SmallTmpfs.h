#pragma once
// A small tmpfs of its own for a test that needs a real full disk or a read-only
// file system. Mounting needs root (the CI machine runs the suite as root); without
// it mounted() is false and the test skips that case.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qv::test {

class SmallTmpfs {
  public:
    // sizeBytes: the file system's capacity; readOnly: mounted read-only.
    explicit SmallTmpfs(size_t sizeBytes, bool readOnly = false) {
        char pattern[] = "/tmp/qv-tmpfs-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            return;
        }
        path_ = pattern;
        const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
        unsigned long flags = MS_NOSUID | MS_NODEV;
        if (readOnly) {
            flags |= MS_RDONLY;
        }
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        }
        if (!path_.empty()) {
            ::rmdir(path_.c_str());
        }
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace qv::test
