#pragma once
// The structures and calls through which the host engine and a virtual driver
// meet: the link record that Load fills, the entry table, the driver object, the
// parameter blocks of the entries, the WinStation driver's request and write-hook
// records and the call tables the library manager hands out. Shared by the
// driver and by the host simulator (vchost). All fields are the natural C layout
// of this platform.
#include <cstdint>

extern "C" {

// ---- status codes
enum : int {
    QV_STATUS_SUCCESS = 0,
    QV_STATUS_NO_DATA = 21,      // nothing to send
    QV_STATUS_NO_OUTBUF = 30,    // no room in the host's output buffer
    QV_STATUS_NO_MEMORY = 1001,  // out of memory
    QV_STATUS_BUFFER_TOO_SMALL = 1004,
};

struct QvDriverObject;

// Entry slots 1 to 7: (driver object, entry-specific parameter block, 16-bit size).
typedef int (*QvEntryProc)(QvDriverObject* driver, void* params, uint16_t* size);

// ---- call tables of the library manager: arrays of functions, the table
// handed out by name being one of these.
typedef void* QvCallTable[];
// Library manager, third function: (name, 0, receives the named table) -> 0 on success.
typedef int (*QvGetModuleTableProc)(const char* name, int flags, void*** table);
// "CTXMEMINI", third function: (section, key, default, buffer, buffer size) -> 0 on success.
typedef int (*QvMemIniGetStringProc)(const char* section, const char* key, const char* def, char* buffer,
                                     int bufferSize);

// ---- Load's link record
struct QvLinkRecord {
    uint16_t procedureCount;  // set by Load: 8
    QvEntryProc* procedures;  // set by Load: the entry table (slot 0 holds Load itself)
    void* dataArea;           // set by Load: the driver's 16-byte data area
    void** libraryManager;    // given by the host: the library-manager call table
};
typedef int (*QvLoadProc)(QvLinkRecord* link);

// ---- the WinStation driver the channel runs over
// Procedures 6 (query information) and 7 (set information): (WinStation data, request, size holding
// the request's size).
struct QvRequest {
    uint32_t infoClass;
    void* data;
    uint16_t dataLength;
    uint16_t returnedLength;
};
typedef int (*QvWdInfoProc)(void* wdData, QvRequest* request, uint16_t* size);

struct QvWdLink {
    void** procedures;  // index 6: query information, index 7: set information (QvWdInfoProc)
    void* wdData;       // the WinStation driver's own data, passed back on each call
};

enum : uint32_t {
    QV_QUERY_OPEN_VIRTUAL_CHANNEL = 33,
    QV_SET_REGISTER_WRITE_HOOK = 10,
    QV_QUERY_LAST_ERROR = 0,
};

// Query class 33: the channel name in, the channel number out.
struct QvOpenChannel {
    const char* name;
    uint16_t channel;
};

// The arrival function the host calls with each record of the channel.
typedef int (*QvArrivalProc)(void* driverObject, uint16_t channel, uint8_t* record, uint16_t length);

// The four output functions of the WinStation driver.
typedef int (*QvReserveProc)(void* dataHandle, uint16_t length);
typedef int (*QvAppendBytesProc)(void* dataHandle, const uint8_t* bytes, uint16_t length);
typedef int (*QvCommitProc)(void* dataHandle);
typedef int (*QvAppendHeaderProc)(void* dataHandle, uint16_t channel, uint16_t length);

// Set class 10: the write hook.
struct QvWriteHook {
    uint16_t channel;                 // in
    void* driverObject;               // in
    QvArrivalProc arrival;            // in
    void* dataHandle;                 // out: passed to the output functions
    QvReserveProc reserve;            // out
    QvAppendBytesProc appendBytes;    // out
    QvCommitProc commit;              // out
    QvAppendHeaderProc appendHeader;  // out
    uint16_t maxWriteSize;            // out: the host's maximum write size
};

// ---- the driver object, allocated by the host
struct QvDriverObject {
    uint32_t channelMask;
    QvWdLink* wdLink;
    uint32_t lastError;
    void* privateData;
};

// ---- parameter blocks of the entries
struct QvOpenParams {
    QvWdLink* wdLink;      // in: the link to the WinStation driver
    uint32_t channelMask;  // out
};

struct QvInfoParams {
    uint8_t* buffer;     // the caller's buffer for the announcement block
    uint16_t byteCount;  // in: its size; out: the bytes filled or needed
};

struct QvPollParams {
    void* reserved;
};

struct QvQueryParams {
    uint32_t infoClass;
    void* buffer;
    uint16_t bufferLength;
    uint16_t returnedLength;
};

struct QvSetParams {
    uint32_t infoClass;
    void* data;
    uint16_t dataLength;
};

// Slot numbers of the entry table.
enum : int {
    QV_ENTRY_LOAD = 0,
    QV_ENTRY_UNLOAD = 1,
    QV_ENTRY_OPEN = 2,
    QV_ENTRY_CLOSE = 3,
    QV_ENTRY_INFO = 4,
    QV_ENTRY_POLL = 5,
    QV_ENTRY_QUERY = 6,
    QV_ENTRY_SET = 7,
    QV_ENTRY_COUNT = 8,
};

}  // extern "C"
