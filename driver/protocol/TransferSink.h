#pragma once
// What the channel receiver hands on to the spool writer: begin a file, append
// bytes, finish the file. Append and finish report whether the bytes were written.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::drv {

class TransferSink {
  public:
    virtual ~TransferSink() = default;
    // Version 1: the file name and the size as decimal text (1 to 49 digits).
    virtual void beginV1(std::string_view name, std::string_view sizeText) = 0;
    // Versions 2 and 3.
    virtual void beginV2(std::string_view name, uint32_t size, bool update) = 0;
    virtual bool append(const uint8_t* bytes, size_t count, int version) = 0;
    virtual void finishV1() = 0;
    // Versions 2 and 3: the end record's bytes are written, then the file is closed.
    virtual bool finishV2(const uint8_t* bytes, size_t count) = 0;
};

}  // namespace qv::drv
