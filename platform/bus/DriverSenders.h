#pragma once
// Which bus connections may speak as a driver. Any program of the user can put a
// signal on the session bus; the client takes the driver's messages only from a
// connection that a driver registered: a file named by the connection's unique
// name in "quorvex/drivers/<bus id>/" of the runtime folder (folders 0700, file
// 0600, all the user's). The bus daemon gives every connection its unique name and
// never gives it again while the bus runs, and a sender cannot claim another's, so
// a program that only reaches the bus (a sandboxed one, another user's) cannot
// speak as a driver. The file stays after the connection ends, so the driver's
// last message is still believed when the client reads it after the driver left.
#include <string>

namespace qv::bus {

// The folder of the registrations on the bus with the given id (32 hex digits).
std::string driverRegistryFolder(const std::string& busId);

// Registers a connection of this process as a driver's; false when the file cannot
// be made. Registrations older than a day are cleared on the way.
bool registerDriverConnection(const std::string& busId, const std::string& uniqueName);

// True when the connection of that unique name on that bus was registered by a
// driver of this user. False and the reason otherwise.
bool isRegisteredDriver(const std::string& busId, const std::string& uniqueName, std::string* why = nullptr);

}  // namespace qv::bus
