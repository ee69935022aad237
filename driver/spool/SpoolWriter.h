#pragma once
// The transfer sink: turns begin, flow and end records into files in the spool
// folder (or, for update files, the installation folder) and reports the
// transfer's progress. A file is written under a hidden name in its folder and
// published under its final name only once it is complete; a transfer that fails
// or is abandoned is removed and never appears under its final name. Nothing is
// ever overwritten: names are reserved by exclusive creation.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/protocol/TraceLog.h"
#include "driver/protocol/TransferSink.h"
#include "driver/spool/DriverSettings.h"
#include "driver/spool/Notifier.h"
#include "driver/spool/SpoolLocation.h"

namespace qv::drv {

class SpoolWriter final : public TransferSink {
  public:
    SpoolWriter(const DriverSettings& settings, Identity who, Notifier& notifier, UpdateRunner& updates,
                TraceLog& log);
    ~SpoolWriter() override;

    void beginV1(std::string_view name, std::string_view sizeText) override;
    void beginV2(std::string_view name, uint32_t size, bool update) override;
    bool append(const uint8_t* bytes, size_t count, int version) override;
    void finishV1() override;
    bool finishV2(const uint8_t* bytes, size_t count) override;

    // Closes and removes a file still being received (channel closed, new begin).
    void abandon(const char* why);

    bool receiving() const { return fd_ >= 0; }
    uint32_t progressThreshold() const { return threshold_; }
    // The final name of the file being received (empty when none).
    const std::string& targetPath() const { return final_; }

  private:
    void begin(std::string_view name, uint32_t size, uint32_t threshold, bool update);
    bool createHidden(const std::string& target, bool update);
    bool createStaged(const std::string& target);
    // The file being received from now on: its descriptor, hidden name and final name.
    void receiveInto(int fd, const std::string& part, const std::string& final);
    static bool holdPart(int fd, const std::string& part);
    void notePublished();
    bool writeBytes(const uint8_t* bytes, size_t count);
    bool flush();
    bool closeAndPublish();
    void discard();
    void writeFailed();

    const DriverSettings& settings_;
    Identity who_;
    Notifier& notifier_;
    UpdateRunner& updates_;
    TraceLog& log_;

    int fd_ = -1;
    std::string part_;        // hidden name while the file is written
    std::string final_;       // name it is published under
    std::string wanted_;      // the name before numbering, for a late clash at publication
    std::string updateName_;  // an update file's name as sent
    // The first file of a document's pair (".ppf" and ".pcf") published on this
    // connection: the name it was sent for and the name it got.
    struct Pair {
        std::string wanted, given;
    } pair_;
    std::string pairedWith_;  // the name the file being received takes from its pair
    uint32_t counter_ = 0;
    uint32_t threshold_ = 0;
    bool update_ = false;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffered_ = 0;
};

}  // namespace qv::drv
