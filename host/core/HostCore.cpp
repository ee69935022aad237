/*
 * Acts as the engine side of a virtual driver. load opens the library, calls its Load export and
 * takes the procedure table it returns, and the later methods call into that table by entry index.
 * The driver calls back through plain C functions. The library-manager and config callbacks reach
 * the core through the global gEngine, and the channel and write-hook callbacks get it as a
 * context pointer. Replies are built between reserve and commit in a ring of slots, and takeReply
 * hands them out oldest first.
 */
#include "host/core/HostCore.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "platform/ini/IniFile.h"

namespace qv::host {

namespace {

// Each constructor sets this, and a destructor clears it only if it still points at its own
// instance. With two cores alive, the newer one gets the calls that carry no context.
HostCore* gEngine = nullptr;

// These callbacks carry no context pointer, so they go through gEngine and return 1 when no core
// exists.
extern "C" int hostGetModuleTable(const char* name, int, void*** table) {
    return gEngine ? gEngine->getModuleTable(name, table) : 1;
}
extern "C" int hostMemIniGetString(const char* section, const char* key, const char* def, char* buffer,
                                   int size) {
    return gEngine ? gEngine->readConfig(section, key, def, buffer, size) : 1;
}
// The driver passes back the wdData it was given in wdLink_, which load sets to this core.
extern "C" int hostWdQuery(void* wdData, QvRequest* request, uint16_t*) {
    return wdData ? static_cast<HostCore*>(wdData)->wdQuery(request) : 1;
}
extern "C" int hostWdSet(void* wdData, QvRequest* request, uint16_t*) {
    return wdData ? static_cast<HostCore*>(wdData)->wdSet(request) : 1;
}
// Write-hook callbacks: wdSet sets dataHandle to this core, and h is cast back to it without a
// check.
extern "C" int hostReserve(void* h, uint16_t length) {
    return static_cast<HostCore*>(h)->reserve(length);
}
extern "C" int hostAppendBytes(void* h, const uint8_t* bytes, uint16_t length) {
    return static_cast<HostCore*>(h)->appendBytes(bytes, length);
}
extern "C" int hostCommit(void* h) {
    return static_cast<HostCore*>(h)->commit();
}
extern "C" int hostAppendHeader(void* h, uint16_t channel, uint16_t length) {
    return static_cast<HostCore*>(h)->appendHeader(channel, length);
}
extern "C" int hostNoCall() {
    return 0;
}

// Three-entry tables handed to the driver. Only the third entry of the library-manager and
// memory-ini tables does real work; every other entry returns 0.
void* gLibraryManager[3] = {reinterpret_cast<void*>(&hostNoCall), reinterpret_cast<void*>(&hostNoCall),
                            reinterpret_cast<void*>(&hostGetModuleTable)};
void* gMemIni[3] = {reinterpret_cast<void*>(&hostNoCall), reinterpret_cast<void*>(&hostNoCall),
                    reinterpret_cast<void*>(&hostMemIniGetString)};
void* gOtherTable[3] = {reinterpret_cast<void*>(&hostNoCall), reinterpret_cast<void*>(&hostNoCall),
                        reinterpret_cast<void*>(&hostNoCall)};

// Host status codes of our own for requests the engine does not serve.
constexpr int kHostBadRequest = 1;
// Returned when a write breaks the reserve, append, commit sequence or exceeds its reservation.
constexpr int kHostBadWrite = 2;

}  // namespace

HostCore::HostCore() {
    gEngine = this;
}

HostCore::~HostCore() {
    unload();
    if (gEngine == this)
        gEngine = nullptr;
}

HostCore* HostCore::current() {
    return gEngine;
}

// The options are stored first because readConfig, wdQuery and wdSet read them during Load and
// open. On failure it returns false and writes a message when error is given.
bool HostCore::load(const Options& options, std::string* error) {
    options_ = options;
    handle_ = ::dlopen(options.driverPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        if (error)
            *error = ::dlerror();
        return false;
    }
    auto load = reinterpret_cast<QvLoadProc>(::dlsym(handle_, "Load"));
    if (!load) {
        if (error)
            *error = "the library has no Load";
        return false;
    }
    // Cleared so that each load starts from an empty record. libraryManager must be set before
    // Load runs, because Load may ask for module tables through it.
    link_ = {};
    link_.libraryManager = gLibraryManager;
    // Load must report exactly QV_ENTRY_COUNT procedures and a non-null table, because later calls
    // index it without checks.
    if (int rc = load(&link_); rc != 0 || link_.procedureCount != QV_ENTRY_COUNT || !link_.procedures) {
        if (error)
            *error = "Load failed";
        return false;
    }
    // Only entries 6 and 7 are filled; the other entries of wdProcedures_ stay null.
    wdProcedures_[6] = reinterpret_cast<void*>(&hostWdQuery);
    wdProcedures_[7] = reinterpret_cast<void*>(&hostWdSet);
    wdLink_.procedures = wdProcedures_;
    wdLink_.wdData = this;
    return true;
}

int HostCore::open() {
    // Passes the wd link so that during open the driver can query its channel and register its
    // write hook. The size the driver reports is kept for lastOpenSize.
    QvOpenParams params{&wdLink_, 0};
    uint16_t size = 0;
    int rc = link_.procedures[QV_ENTRY_OPEN](&driverObject_, &params, &size);
    openSize_ = size;
    return rc;
}

int HostCore::close() {
    uint16_t size = 0;
    return link_.procedures[QV_ENTRY_CLOSE](&driverObject_, nullptr, &size);
}

// Returns at once when nothing is loaded, so the destructor's call after an explicit unload does
// nothing. The driver's unload entry runs only when Load produced a table, and it runs before
// dlclose while the library's code is still mapped.
void HostCore::unload() {
    if (!handle_)
        return;
    if (link_.procedures) {
        uint16_t size = 0;
        link_.procedures[QV_ENTRY_UNLOAD](&driverObject_, &link_, &size);
    }
    ::dlclose(handle_);
    handle_ = nullptr;
}

int HostCore::info(uint16_t bufferSize, std::vector<uint8_t>* block, uint16_t* reported) {
    // The buffer is filled with 0xEE so that bytes the driver did not write can be told apart. A
    // zero size still gets a one-byte buffer while the driver is told 0. Example: bufferSize 0
    // gives a one-byte buffer, params length 0, and the resize to 0 leaves block empty.
    std::vector<uint8_t> buffer(bufferSize ? bufferSize : 1, 0xEE);
    QvInfoParams params{buffer.data(), bufferSize};
    uint16_t size = 0;
    int rc = link_.procedures[QV_ENTRY_INFO](&driverObject_, &params, &size);
    if (reported)
        *reported = params.byteCount;
    if (block) {
        buffer.resize(bufferSize);
        *block = std::move(buffer);
    }
    return rc;
}

// Uses the same buffer scheme as info. out is cut to the length the driver says it returned, while
// size receives the entry's size output.
int HostCore::query(uint32_t infoClass, uint16_t bufferLength, std::vector<uint8_t>* out, uint16_t* size) {
    std::vector<uint8_t> buffer(bufferLength ? bufferLength : 1, 0xEE);
    QvQueryParams params{infoClass, buffer.data(), bufferLength, 0};
    uint16_t s = 0;
    int rc = link_.procedures[QV_ENTRY_QUERY](&driverObject_, &params, &s);
    if (size)
        *size = s;
    if (out) {
        buffer.resize(params.returnedLength);
        *out = std::move(buffer);
    }
    return rc;
}

int HostCore::setInformation() {
    // Sends a fixed request: class 1 with no data.
    QvSetParams params{1, nullptr, 0};
    uint16_t size = 0;
    return link_.procedures[QV_ENTRY_SET](&driverObject_, &params, &size);
}

int HostCore::poll() {
    QvPollParams params{nullptr};
    uint16_t size = 0;
    return link_.procedures[QV_ENTRY_POLL](&driverObject_, &params, &size);
}

// A record is dropped when no arrival function has been registered through wdSet.
void HostCore::deliver(const uint8_t* record, uint16_t length) {
    if (hook_.arrival)
        hook_.arrival(hook_.driverObject, hook_.channel, const_cast<uint8_t*>(record), length);
}

int HostCore::arrive(const uint8_t* record, uint16_t length) {
    deliver(record, length);
    return poll();
}

// Records every name asked for, with null recorded as empty. Only CTXMEMINI gets the config table;
// any other name gets the table of no-op entries.
int HostCore::getModuleTable(const char* name, void*** table) {
    tablesAsked_.emplace_back(name ? name : "");
    if (!table)
        return kHostBadRequest;
    *table = (name && std::strcmp(name, "CTXMEMINI") == 0) ? gMemIni : gOtherTable;
    return 0;
}

// Uses def when no ini is set or when section or key is null. The result is cut to size-1
// characters and always terminated. Example: size 4 and value "abcdef" give "abc".
int HostCore::readConfig(const char* section, const char* key, const char* def, char* buffer, int size) {
    if (!buffer || size <= 0)
        return kHostBadRequest;
    std::string value = def ? def : "";
    if (!options_.configIni.empty() && section && key)
        value = qv::ini::readString(options_.configIni, section, key, value);
    std::strncpy(buffer, value.c_str(), static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
    return 0;
}

int HostCore::wdQuery(QvRequest* request) {
    // Serves only the open-virtual-channel query for the channel named CTXQVRX, and answers it
    // with the channel from the options.
    if (!request || request->infoClass != QV_QUERY_OPEN_VIRTUAL_CHANNEL || !request->data)
        return kHostBadRequest;
    auto* open = static_cast<QvOpenChannel*>(request->data);
    if (!open->name || std::strcmp(open->name, "CTXQVRX") != 0)
        return kHostBadRequest;
    open->channel = options_.channel;
    request->returnedLength = sizeof(QvOpenChannel);
    return 0;
}

int HostCore::wdSet(QvRequest* request) {
    // Accepts a hook only for the configured channel and only with an arrival function. It fills
    // in the host's write functions and maximum write size, then keeps a copy that deliver uses.
    if (!request || request->infoClass != QV_SET_REGISTER_WRITE_HOOK || !request->data)
        return kHostBadRequest;
    auto* hook = static_cast<QvWriteHook*>(request->data);
    if (hook->channel != options_.channel || !hook->arrival)
        return kHostBadRequest;
    hook->dataHandle = this;
    hook->reserve = &hostReserve;
    hook->appendBytes = &hostAppendBytes;
    hook->commit = &hostCommit;
    hook->appendHeader = &hostAppendHeader;
    hook->maxWriteSize = options_.maxWrite;
    hook_ = *hook;
    return 0;
}

int HostCore::reserve(uint16_t length) {
    // A reply may reserve up to maxWrite plus 4 bytes for its header. Example: maxWrite 2048
    // allows 2052.
    if (refuseReserve_ || length > options_.maxWrite + 4)
        return 1;
    reserved_ = true;
    reservedLength_ = length;
    appended_ = 0;
    // On the first reserve, slots_ is empty and count_ is 0, so a slot is added here and the
    // modulo below never divides by zero. Example: with 3 slots, head_ 2 and count_ 3, the rotate
    // orders them 2, 0, 1, head_ becomes 0, and building_ becomes the new slot 3.
    if (count_ == slots_.size()) {
        // Every slot holds a reply not yet taken: one more, after the newest.
        std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_), slots_.end());
        head_ = 0;
        slots_.emplace_back();
    }
    // The first free slot after the waiting replies. Its bytes are cleared but their capacity is
    // kept.
    building_ = (head_ + count_) % slots_.size();
    Reply& r = slots_[building_];
    r.channel = 0;
    r.bytes.clear();
    if (r.bytes.capacity() < length)
        r.bytes.reserve(length);
    headerLength_ = 0;
    return 0;
}

// The host contract: a reply appends its 4-byte header and its bytes, never more
// than the length it reserved.
bool HostCore::take(uint32_t length) {
    // Sums in 32 bits so that 16-bit lengths cannot wrap. Example: with 10 reserved, a 4-byte
    // header and 6 bytes pass, and one more byte fails.
    appended_ += length;
    return appended_ <= reservedLength_;
}

// The header counts 4 bytes against the reservation. Its length is the byte total that commit
// expects.
int HostCore::appendHeader(uint16_t channel, uint16_t length) {
    if (!reserved_ || !take(4))
        return kHostBadWrite;
    slots_[building_].channel = channel;
    headerLength_ = length;
    return 0;
}

int HostCore::appendBytes(const uint8_t* bytes, uint16_t length) {
    if (!reserved_ || !bytes || !take(length))
        return kHostBadWrite;
    auto& out = slots_[building_].bytes;
    out.insert(out.end(), bytes, bytes + length);
    return 0;
}

// reserved_ is cleared only when the injected commit code is 0, so a failCommit code leaves the
// reply open. A mismatch after that discards the reply without changing count_, and its slot stays
// free for the next reserve.
int HostCore::commit() {
    if (!reserved_)
        return kHostBadWrite;
    if (commitCode_ != 0)
        return commitCode_;
    reserved_ = false;
    const Reply& r = slots_[building_];
    // Rejects a reply whose bytes differ from the header's length or whose header named another
    // channel. A reply with no header and no bytes has 0 for both, so it fails the channel test
    // unless the channel is 0.
    if (r.bytes.size() != headerLength_ || r.channel != options_.channel)
        return kHostBadWrite;
    // Replies dropped while this one was built moved the first free slot.
    const size_t next = (head_ + count_) % slots_.size();
    // Only dropReplies moves the first free slot, because takeReply raises head_ and lowers count_
    // together. Example: head_ 0, count_ 2 and building_ 2, then dropReplies, makes next 0; slot 2
    // is swapped into 0 and count_ becomes 1.
    if (building_ != next)
        std::swap(slots_[building_], slots_[next]);
    ++count_;
    return 0;
}

bool HostCore::takeReply(std::vector<uint8_t>& out) {
    if (count_ == 0)
        return false;
    // The swap hands the reply's bytes to out and leaves out's old buffer in the slot, where a
    // later reserve clears and reuses it.
    std::swap(out, slots_[head_].bytes);
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return true;
}

}  // namespace qv::host
