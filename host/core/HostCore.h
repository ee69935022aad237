#pragma once
// The host core: what a remote-display engine serves a virtual driver. It loads a
// driver library, calls Load, serves the library-manager and configuration calls,
// opens the driver with a host maximum write size, delivers records to its arrival
// function and collects the replies it writes at each poll. vchost and the RDP
// client add-in both host the driver through it. One core per process (the
// library manager's calls carry no context), and every call on one thread: the
// driver keeps no locks.
#include <cstdint>
#include <string>
#include <vector>

#include "driver/entry/HostInterface.h"

namespace qv::host {

class HostCore {
  public:
    struct Options {
        std::string driverPath;
        uint16_t maxWrite = 2048;
        std::string configIni;  // the engine's configuration (module.ini); empty: none
        uint16_t channel = 5;
    };

    HostCore();
    ~HostCore();
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    bool load(const Options& options, std::string* error);
    int open();
    int close();
    void unload();
    // DriverInfo with a buffer of the given size; the block (when 0) and the byte count it reported.
    int info(uint16_t bufferSize, std::vector<uint8_t>* block, uint16_t* reported);
    int query(uint32_t infoClass, uint16_t bufferLength, std::vector<uint8_t>* out, uint16_t* size);
    int setInformation();
    int poll();
    void deliver(const uint8_t* record, uint16_t length);
    // What an engine does with each record that arrives: deliver it, then poll once, so
    // that the reply (when the record is answered) is committed before the next record.
    // Returns the poll's code (21: nothing to send).
    int arrive(const uint8_t* record, uint16_t length);

    // Replies committed by the driver, oldest first: the channel and the bytes. They are
    // kept in a ring of slots whose storage is reused, so a steady flow of replies
    // allocates nothing.
    struct Reply {
        uint16_t channel = 0;
        std::vector<uint8_t> bytes;
    };
    size_t replyCount() const { return count_; }
    // The oldest reply; only while replyCount() is not 0.
    const Reply& oldestReply() const { return slots_[head_]; }
    // Moves the oldest reply's bytes into out and keeps out's old storage for a later
    // reply; false when none is waiting.
    bool takeReply(std::vector<uint8_t>& out);
    void dropReplies() { head_ = count_ = 0; }

    // Fault injection: the host refuses output space / fails the commit.
    void refuseReserve(bool on) { refuseReserve_ = on; }
    void failCommit(int code) { commitCode_ = code; }

    const std::vector<std::string>& tablesAsked() const { return tablesAsked_; }
    const QvLinkRecord& link() const { return link_; }
    const QvDriverObject& driverObject() const { return driverObject_; }
    uint16_t channel() const { return options_.channel; }
    uint16_t lastOpenSize() const { return openSize_; }

    // Called by the host's C callbacks.
    static HostCore* current();
    int getModuleTable(const char* name, void*** table);
    int readConfig(const char* section, const char* key, const char* def, char* buffer, int size);
    int wdQuery(QvRequest* request);
    int wdSet(QvRequest* request);
    int reserve(uint16_t length);
    int appendHeader(uint16_t channel, uint16_t length);
    int appendBytes(const uint8_t* bytes, uint16_t length);
    int commit();

  private:
    Options options_;
    void* handle_ = nullptr;
    QvLinkRecord link_{};
    QvDriverObject driverObject_{};
    QvWriteHook hook_{};
    QvWdLink wdLink_{};
    void* wdProcedures_[8] = {};
    std::vector<std::string> tablesAsked_;
    std::vector<Reply> slots_;  // the ring: count_ replies from head_ on, then free slots
    size_t head_ = 0;
    size_t count_ = 0;
    size_t building_ = 0;  // the slot the reply being built goes into
    uint16_t headerLength_ = 0;
    bool reserved_ = false;
    uint32_t reservedLength_ = 0;  // what the driver reserved for the reply it builds
    uint32_t appended_ = 0;        // header and bytes appended to it so far
    bool take(uint32_t length);
    bool refuseReserve_ = false;
    int commitCode_ = 0;
    uint16_t openSize_ = 0;
};

}  // namespace qv::host
