// Fuzz target for the record receiver. The input is a host maximum write size
// (2 bytes) followed by records, each as a 2-byte length and that many bytes.
// Every record is copied into a buffer of exactly its length, so any read past
// what the host delivered is caught; after each record the pending reply is sent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/protocol/Receiver.h"

namespace {

class CheckingSink final : public qv::drv::TransferSink {
  public:
    void beginV1(std::string_view name, std::string_view size) override {
        touch(name.data(), name.size() + size.size());
    }
    void beginV2(std::string_view name, uint32_t, bool) override { touch(name.data(), name.size()); }
    bool append(const uint8_t* b, size_t n, int) override {
        touch(b, n);
        return (n & 1) == 0;
    }
    void finishV1() override {}
    bool finishV2(const uint8_t* b, size_t n) override {
        touch(b, n);
        return n != 7;
    }
    volatile uint8_t sum = 0;

  private:
    void touch(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            sum = static_cast<uint8_t>(sum + b[i]);
    }
};

// The host's side of the output contract, as a host enforces it: a reply is reserved
// first, at most the maximum write size plus its 4-byte header; the header and bytes
// appended never exceed what was reserved and agree with each other. A breach aborts,
// so the fuzzer reports it.
class CaptureOutput final : public qv::drv::HostOutput {
  public:
    explicit CaptureOutput(uint16_t maxWrite) : maxWrite_(maxWrite) {}
    int reserve(uint16_t n) override {
        if (reserved_ >= 0 || n > uint32_t{maxWrite_} + 4)
            std::abort();
        reserved_ = n;
        used_ = 0;
        return 0;
    }
    int appendHeader(uint16_t, uint16_t n) override {
        take(4);
        announced_ = n;
        return 0;
    }
    int appendBytes(const uint8_t* b, uint16_t n) override {
        take(n);
        if (n != announced_)
            std::abort();
        bytes.assign(b, b + n);
        return 0;
    }
    int commit() override {
        if (reserved_ < 0)
            std::abort();
        reserved_ = -1;
        return 0;
    }
    std::vector<uint8_t> bytes;

  private:
    void take(uint32_t n) {
        used_ += n;
        if (reserved_ < 0 || used_ > static_cast<uint32_t>(reserved_))
            std::abort();
    }
    uint16_t maxWrite_;
    int32_t reserved_ = -1;
    uint32_t used_ = 0;
    uint16_t announced_ = 0;
};

class CountingLog final : public qv::drv::TraceLog {
  public:
    bool enabled() const override { return true; }
    void line(std::string_view text) override { chars += text.size(); }
    size_t chars = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    CheckingSink sink;
    CountingLog log;
    qv::drv::Receiver receiver(sink, log);
    const auto maxWrite = static_cast<uint16_t>(data[0] | (data[1] << 8));
    receiver.open(maxWrite);
    CaptureOutput out(maxWrite);
    size_t pos = 2;
    while (pos + 2 <= size) {
        size_t len = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        len = std::min(len, size - pos);
        std::unique_ptr<uint8_t[]> record(new uint8_t[len ? len : 1]);
        if (len)
            std::memcpy(record.get(), data + pos, len);
        pos += len;
        receiver.arrival(record.get(), static_cast<uint16_t>(len));
        receiver.sendPending(out, 1);
    }
    return 0;
}
