#pragma once
// The host's four output functions, in the order a reply uses them. Each returns 0
// on success, or the host's own code.
#include <cstddef>
#include <cstdint>

namespace qv::drv {

class HostOutput {
  public:
    virtual ~HostOutput() = default;
    virtual int reserve(uint16_t length) = 0;
    virtual int appendHeader(uint16_t channel, uint16_t length) = 0;
    virtual int appendBytes(const uint8_t* bytes, uint16_t length) = 0;
    virtual int commit() = 0;
};

}  // namespace qv::drv
