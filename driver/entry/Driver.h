#pragma once
// The driver behind the entry table: one instance per host process. It opens the
// channel and registers the write hook, announces its parameters, sends replies
// at each poll and answers the host's queries.
#include <cstdint>
#include <memory>

#include "driver/entry/DebugLog.h"
#include "driver/entry/HostInterface.h"

namespace qv::drv {

class Driver {
  public:
    Driver();
    ~Driver();

    int load(QvLinkRecord* link);
    int unload(QvLinkRecord* link);
    int open(QvDriverObject* driver, QvOpenParams* params, uint16_t* size);
    int close(QvDriverObject* driver, uint16_t* size);
    int info(QvDriverObject* driver, QvInfoParams* params, uint16_t* size);
    int poll(QvDriverObject* driver, uint16_t* size);
    int query(QvDriverObject* driver, QvQueryParams* params, uint16_t* size);
    void arrival(const uint8_t* record, uint16_t length);

    static constexpr const char* kChannelName = "CTXQVRX";

  private:
    struct Session;  // everything that lives from open to close
    int openChannel(QvDriverObject* driver, QvOpenParams* params);
    void askCallTables();
    bool logSwitchOn();

    void** libraryManager_ = nullptr;
    void** memIni_ = nullptr;
    DebugLog log_;
    std::unique_ptr<Session> session_;
};

}  // namespace qv::drv
