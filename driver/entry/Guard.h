#pragma once
// Every call the host makes into the library goes through guarded(): the host is C
// code and cannot take an exception, so none may leave the library. One that gets
// this far is reported to syslog (the debug log may be what failed) and becomes
// the entry's error code.
#include <exception>
#include <new>
#include <string>

#include "driver/entry/HostInterface.h"
#include "platform/system/EventLog.h"

namespace qv::drv {

inline constexpr int kEntryFailed = 1;

inline void reportEscaped(const char* entry, const char* what) noexcept {
    try {
        qv::sys::writeEvent("vdQuorvex6", std::string(entry) + " failed: " + what, qv::sys::EventType::Error);
    } catch (...) {
        // Nothing more can be done without memory.
    }
}

template <class F>
int guarded(const char* entry, F&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        reportEscaped(entry, "out of memory");
        return QV_STATUS_NO_MEMORY;
    } catch (const std::exception& e) {
        reportEscaped(entry, e.what());
    } catch (...) {
        reportEscaped(entry, "unknown exception");
    }
    return kEntryFailed;
}

}  // namespace qv::drv
