#include "platform/system/EventLog.h"

#include <syslog.h>

#include <mutex>
#include <string>

namespace qv::sys {

int syslogPriority(EventType type) {
    switch (type) {
        case EventType::Error:
            return LOG_ERR;
        case EventType::Warning:
            return LOG_WARNING;
        case EventType::Information:
            return LOG_INFO;
    }
    return LOG_NOTICE;
}

void writeEvent(std::string_view source, std::string_view message, EventType type) {
    // openlog keeps the identity pointer, so the text lives as long as the entry is written.
    static std::mutex lock;
    const std::lock_guard guard(lock);
    const std::string ident(source);
    const std::string text(message);
    ::openlog(ident.empty() ? nullptr : ident.c_str(), LOG_PID, LOG_USER);
    ::syslog(LOG_USER | syslogPriority(type), "%s", text.c_str());
    ::closelog();
}

}  // namespace qv::sys
