#pragma once
// The bytes of an open file as the server side's data source.
#include <unistd.h>

#include <cerrno>

#include "host/server/ServerSim.h"

namespace qv::host {

class FileSource final : public DataSource {
  public:
    explicit FileSource(int fd) : fd_(fd) {}
    size_t read(uint8_t* buffer, size_t n) override {
        size_t total = 0;
        while (total < n) {
            ssize_t r = ::read(fd_, buffer + total, n - total);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            total += static_cast<size_t>(r);
        }
        return total;
    }

  private:
    int fd_;
};

}  // namespace qv::host
