// The library's face to the host: the export Load, the eight-entry table and the
// arrival function. Only Load is visible outside the library.
#include <cstdint>

#include "driver/entry/Driver.h"
#include "driver/entry/Guard.h"
#include "driver/entry/HostInterface.h"

namespace {

// A function-local static, built on the first call; every entry of the process shares this one
// driver.
qv::drv::Driver& driver() {
    static qv::drv::Driver instance;
    return instance;
}

// Zeroed by each Load and handed to the host as the driver's 16-byte data area.
alignas(16) uint8_t gDataArea[16];

using qv::drv::guarded;

// For Unload the parameter block is the link record, which it clears.
int Unload(QvDriverObject*, void* params, uint16_t*) {
    return guarded("Unload", [&] { return driver().unload(static_cast<QvLinkRecord*>(params)); });
}
int DriverOpen(QvDriverObject* d, void* params, uint16_t* size) {
    return guarded("DriverOpen", [&] { return driver().open(d, static_cast<QvOpenParams*>(params), size); });
}
int DriverClose(QvDriverObject* d, void*, uint16_t* size) {
    return guarded("DriverClose", [&] { return driver().close(d, size); });
}
int DriverInfo(QvDriverObject* d, void* params, uint16_t* size) {
    return guarded("DriverInfo", [&] { return driver().info(d, static_cast<QvInfoParams*>(params), size); });
}
int DriverPoll(QvDriverObject* d, void*, uint16_t* size) {
    return guarded("DriverPoll", [&] { return driver().poll(d, size); });
}
int DriverQueryInformation(QvDriverObject* d, void* params, uint16_t* size) {
    return guarded("DriverQueryInformation",
                   [&] { return driver().query(d, static_cast<QvQueryParams*>(params), size); });
}
// Accepts any request and does nothing; the entry test expects 0.
int DriverSetInformation(QvDriverObject*, void*, uint16_t*) {
    return 0;
}

}  // namespace

extern "C" {

// The driver object and channel are ignored; every record goes to the single driver.
int ICADataArrival(void*, uint16_t, uint8_t* record, uint16_t length) {
    return guarded("ICADataArrival", [&] {
        driver().arrival(record, length);
        return 0;
    });
}

// Declared ahead of the table so slot 0 can hold its address; default visibility makes it the one
// exported symbol.
__attribute__((visibility("default"))) int Load(QvLinkRecord* link);

// Slot order follows the QV_ENTRY_* numbers. Load's signature differs from the others, so it is
// cast through a plain function pointer type.
static QvEntryProc gEntryTable[QV_ENTRY_COUNT] = {
    reinterpret_cast<QvEntryProc>(reinterpret_cast<void (*)()>(&Load)),
    &Unload,
    &DriverOpen,
    &DriverClose,
    &DriverInfo,
    &DriverPoll,
    &DriverQueryInformation,
    &DriverSetInformation,
};

int Load(QvLinkRecord* link) {
    // A null link gets 0 and nothing is filled.
    if (!link)
        return 0;
    link->procedureCount = QV_ENTRY_COUNT;
    link->procedures = gEntryTable;
    for (auto& b : gDataArea)
        b = 0;
    link->dataArea = gDataArea;
    // The link is filled outside the guard; only driver().load, which builds the driver on first
    // use, is guarded.
    return guarded("Load", [&] { return driver().load(link); });
}

}  // extern "C"
