/*
 * Drives the host's entry calls for one process. load keeps the library-manager table. open asks
 * that table for the call tables, turns the debug log on when the engine configuration says so,
 * then builds a Session. It opens the virtual channel through WinStation procedure 6, registers
 * the write hook through procedure 7, starts the receiver and launches the client. Between open
 * and close, arriving records go to the receiver and each poll sends its pending replies through
 * the hook's output functions. close abandons an unfinished file and tears the session down. info
 * builds the announcement from freshly read settings, so it does not depend on a session.
 */
#include "driver/entry/Driver.h"

#include <cstdlib>
#include <cstring>

#include "driver/protocol/Announcement.h"
#include "driver/protocol/Receiver.h"
#include "driver/spool/ClientLink.h"
#include "driver/spool/DriverSettings.h"
#include "driver/spool/SpoolWriter.h"
#include "driver/spool/VersionRecord.h"
#include "platform/diag/Diag.h"
#include "platform/registry/Registry.h"

// Defined in Entry.cpp with C linkage; its address goes into the write hook so the host calls it
// with each record of the channel.
extern "C" int ICADataArrival(void* driverObject, uint16_t channel, uint8_t* record, uint16_t length);

namespace qv::drv {

namespace {

// The WinStation driver's four output functions, as the receiver sees them.
class HookOutput final : public HostOutput {
  public:
    // Called once the set-information request has filled the hook's output members.
    void set(const QvWriteHook& hook) { hook_ = hook; }
    int reserve(uint16_t length) override {
        // A function the host left null is not called; 1 is returned in its place.
        return hook_.reserve ? hook_.reserve(hook_.dataHandle, length) : 1;
    }
    int appendHeader(uint16_t channel, uint16_t length) override {
        return hook_.appendHeader ? hook_.appendHeader(hook_.dataHandle, channel, length) : 1;
    }
    int appendBytes(const uint8_t* bytes, uint16_t length) override {
        return hook_.appendBytes ? hook_.appendBytes(hook_.dataHandle, bytes, length) : 1;
    }
    int commit() override { return hook_.commit ? hook_.commit(hook_.dataHandle) : 1; }

  private:
    QvWriteHook hook_{};
};

// The window messages go out on the session bus; a missing bus is logged once.
class BusNotifier final : public Notifier {
  public:
    // The lambda holds the log by reference, so the log must outlive the notifier; the driver's
    // log_ does, because the session is always destroyed first.
    explicit BusNotifier(TraceLog& log)
        : emitter_([&log](std::string_view problem) {
              tracef(log, "Session bus unavailable, going on without messages: %.*s",
                     static_cast<int>(problem.size()), problem.data());
          }) {}
    void post(qv::bus::Message m, uint32_t wParam, int32_t lParam) override {
        emitter_.emit(m, wParam, lParam);
    }

  private:
    qv::bus::MessageEmitter emitter_;
};

// Every name is asked in this order at each open; the entry test expects exactly this sequence.
const char* const kCallTables[] = {
    "CTXMEM", "CTXMODULE", "CTXCLIB", "CTXMOUSE",      "CTXTMR",  "CTXLOG",  "CTXMEMINI", "CTXKBD",
    "CTXOS",  "CTXWND",    "CTXENG",  "VP.LIB.SUBLST", "CTXFILE", "CTXPATH", "CTXGRAPH",  "CTXSCA"};

}  // namespace

struct Driver::Session {
    // Members are built in declaration order, not list order: clock is declared before link so it
    // exists when link takes it, and receiver comes after the writer it uses.
    explicit Session(TraceLog& log)
        : registry(),
          settings(registry, log),
          notifier(log),
          link(settings, notifier, clock, log),
          writer(settings, currentIdentity(), notifier, link, log),
          receiver(writer, log) {}
    qv::reg::HiveRegistry registry;
    DriverSettings settings;
    qv::SystemClock clock;
    BusNotifier notifier;
    ClientLink link;
    SpoolWriter writer;
    Receiver receiver;
    HookOutput output;
    // The channel number from open, used by poll to address the replies.
    uint16_t channel = 0;
};

Driver::Driver() = default;
Driver::~Driver() {
    // The session's members trace into log_, so they go before the log is closed.
    session_.reset();
    log_.close();
}

int Driver::load(QvLinkRecord* link) {
    if (!link)
        return 0;
    // Only the table pointer is kept; askCallTables reads it again at each open.
    libraryManager_ = link->libraryManager;
    return 0;
}

int Driver::unload(QvLinkRecord* link) {
    // Nothing of ours may run once the host lets the library go.
    session_.reset();
    // The diagnostic sink captures this driver, so it is cleared before the library can go away.
    qv::diag::setSink({});
    log_.close();
    if (link) {
        link->procedureCount = 0;
        link->procedures = nullptr;
        link->dataArea = nullptr;
    }
    return 0;
}

void Driver::askCallTables() {
    memIni_ = nullptr;
    // Slot 2 of the library-manager table is the get-module-table function.
    if (!libraryManager_ || !libraryManager_[2])
        return;
    auto get = reinterpret_cast<QvGetModuleTableProc>(libraryManager_[2]);
    for (const char* name : kCallTables) {
        void** table = nullptr;
        // Each name is asked even though only the CTXMEMINI table is kept; if that lookup fails,
        // memIni_ stays null and the log stays off.
        if (get(name, 0, &table) == 0 && std::strcmp(name, "CTXMEMINI") == 0)
            memIni_ = table;
    }
}

bool Driver::logSwitchOn() {
    if (!memIni_ || !memIni_[2])
        return false;
    char value[260] = {};
    auto read = reinterpret_cast<QvMemIniGetStringProc>(memIni_[2]);
    // Reads key "log" of section "Quorvex" with "0" as the default; a failed read leaves the log
    // off.
    if (read("Quorvex", "log", "0", value, sizeof value) != 0)
        return false;
    // Terminates the text even when the reader filled the whole buffer.
    value[sizeof value - 1] = '\0';
    // Any nonzero number turns the log on: "1" and "2" do, while "0" or text that atoi cannot read
    // does not.
    return std::atoi(value) != 0;
}

int Driver::open(QvDriverObject* driver, QvOpenParams* params, uint16_t* size) {
    // A null driver object or parameter block is answered with QV_STATUS_BUFFER_TOO_SMALL.
    if (!driver || !params)
        return QV_STATUS_BUFFER_TOO_SMALL;
    int rc = openChannel(driver, params);
    if (size)
        *size = 24;
    // After success, params carries the channel's bit; after a failure before that point, it keeps
    // whatever mask the caller passed in.
    driver->channelMask = params->channelMask;
    return rc;
}

int Driver::openChannel(QvDriverObject* driver, QvOpenParams* params) {
    askCallTables();
    // Clears the host's driver object and keeps only the WinStation link.
    std::memset(driver, 0, sizeof *driver);
    driver->wdLink = params->wdLink;

    // Once the log has failed it stays closed for the process. Otherwise each open after a close
    // creates a new numbered file.
    if (logSwitchOn() && !log_.enabled() && !log_.failed())
        log_.open(DebugLog::defaultFolder());
    // The platform layers' own diagnostics go to the debug log too.
    qv::diag::setSink(
        [this](std::string_view text) { tracef(log_, "%.*s", static_cast<int>(text.size()), text.data()); });
    tracef(log_, "DriverOpen Entered");

    // A session left by an earlier open without a close is destroyed first.
    session_.reset();
    session_ = std::make_unique<Session>(log_);
    Session& s = *session_;

    QvWdLink* wd = params->wdLink;
    // Without procedures 6 and 7 the channel cannot be opened; this is reported as rc 1.
    if (!wd || !wd->procedures || !wd->procedures[6] || !wd->procedures[7]) {
        tracef(log_, "Could not open %s. rc=%d.", kChannelName, 1);
        session_.reset();
        return 1;
    }
    QvOpenChannel channel{kChannelName, 0};
    QvRequest request{QV_QUERY_OPEN_VIRTUAL_CHANNEL, &channel, static_cast<uint16_t>(sizeof channel), 0};
    uint16_t requestSize = sizeof request;
    int rc = reinterpret_cast<QvWdInfoProc>(wd->procedures[6])(wd->wdData, &request, &requestSize);
    tracef(log_, "opening channel %s, channel number=%u", kChannelName, channel.channel);
    if (rc != 0) {
        tracef(log_, "Could not open %s. rc=%d.", kChannelName, rc);
        session_.reset();
        return rc;
    }
    s.channel = channel.channel;
    // Channel 5 gives mask 1 << 5 = 32; a channel number of 32 or more has no bit and gives 0.
    params->channelMask = channel.channel < 32 ? (1u << channel.channel) : 0;
    driver->privateData = nullptr;

    QvWriteHook hook{};
    hook.channel = s.channel;
    hook.driverObject = driver;
    hook.arrival = &ICADataArrival;
    request = QvRequest{QV_SET_REGISTER_WRITE_HOOK, &hook, static_cast<uint16_t>(sizeof hook), 0};
    requestSize = sizeof request;
    rc = reinterpret_cast<QvWdInfoProc>(wd->procedures[7])(wd->wdData, &request, &requestSize);
    // The pointer is cut to unsigned for the trace text only.
    tracef(log_, "writehook channel number=%u vdwh.pVdData=%x rc=%d", s.channel,
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(driver)), rc);
    if (rc != 0) {
        tracef(log_, "Quorvex: Could not register write hook. rc %d", rc);
        session_.reset();
        return rc;
    }
    s.output.set(hook);
    tracef(log_, "Quorvex: Registered");

    // The receiver is sized by the host's maximum write size; if it cannot open, the session goes
    // and open reports QV_STATUS_NO_MEMORY.
    if (!s.receiver.open(hook.maxWriteSize)) {
        session_.reset();
        return QV_STATUS_NO_MEMORY;
    }
    // The client is launched only after the channel, hook and receiver are all in place.
    s.link.launchClient();
    return 0;
}

int Driver::close(QvDriverObject*, uint16_t*) {
    tracef(log_, "DriverClose entered");
    if (session_) {
        // A file still being received when the channel closes never becomes a job.
        session_->writer.abandon("the channel closed");
        session_->link.closeHandshake();
        session_->receiver.release();
    }
    session_.reset();
    qv::diag::setSink({});
    log_.close();
    return 0;
}

int Driver::info(QvDriverObject* driver, QvInfoParams* params, uint16_t* size) {
    // Size 8 is reported even when the call fails.
    if (size)
        *size = 8;
    tracef(log_, "DriverInfo entered");
    if (!params)
        return QV_STATUS_BUFFER_TOO_SMALL;
    // A buffer that is too small learns the size it needs (310 in the entry test) and gets
    // QV_STATUS_BUFFER_TOO_SMALL.
    if (params->byteCount < kAnnouncementSize || !params->buffer) {
        params->byteCount = kAnnouncementSize;
        return QV_STATUS_BUFFER_TOO_SMALL;
    }
    // Settings are read again at each call, so current registry values are used even without a
    // session.
    qv::reg::HiveRegistry registry;
    DriverSettings settings(registry, log_);
    AnnouncementValues v;
    v.channelMask = driver ? driver->channelMask : 0;
    v.maxPacketSize = settings.maxPacketSize();
    v.frequency = settings.frequency();
    std::string client = settings.installPath();
    if (client.empty() || client.back() != '/')
        client += '/';
    // With no version record the version fields keep their zero defaults.
    if (auto version = readFileVersion(client + kClientProgram)) {
        v.versionHigh = version->high;
        v.versionLow = version->low;
    }
    params->byteCount = kAnnouncementSize;
    fillAnnouncement(params->buffer, v);
    return 0;
}

int Driver::poll(QvDriverObject*, uint16_t*) {
    // Before open or after close there is nothing to send: QV_STATUS_NO_DATA (21).
    if (!session_)
        return QV_STATUS_NO_DATA;
    return session_->receiver.sendPending(session_->output, session_->channel);
}

int Driver::query(QvDriverObject* driver, QvQueryParams* params, uint16_t* size) {
    if (!params)
        return QV_STATUS_BUFFER_TOO_SMALL;
    if (params->infoClass == QV_QUERY_LAST_ERROR) {
        // Fills a 260-byte block: the last error in its first four bytes in native order, zeros
        // after.
        if (params->bufferLength < 260 || !params->buffer)
            return QV_STATUS_BUFFER_TOO_SMALL;
        auto* out = static_cast<uint8_t*>(params->buffer);
        std::memset(out, 0, 260);
        uint32_t lastError = driver ? driver->lastError : 0;
        std::memcpy(out, &lastError, sizeof lastError);
        params->returnedLength = 260;
        return 0;
    }
    // Any other class succeeds with size 16 and writes nothing.
    if (size)
        *size = 16;
    return 0;
}

void Driver::arrival(const uint8_t* record, uint16_t length) {
    // Records that arrive with no session, or a null record, are dropped.
    if (!session_ || !record)
        return;
    session_->receiver.arrival(record, length);
}

}  // namespace qv::drv
