#pragma once
// The Windows application event log is syslog here (the journal picks it up).
#include <string_view>

namespace qv::sys {

// Event types as the Windows event log numbers them.
enum class EventType { Error = 1, Warning = 2, Information = 4 };

// Writes one entry with the program name as its identity (the facility is LOG_USER).
void writeEvent(std::string_view source, std::string_view message, EventType type);

// The syslog priority of an event type: LOG_ERR, LOG_WARNING, LOG_INFO (LOG_NOTICE otherwise).
int syslogPriority(EventType type);

}  // namespace qv::sys
