#pragma once
// A private session bus for one test: dbus-daemon with a configuration in a
// temporary folder, listening on a socket in that folder. start() points
// DBUS_SESSION_BUS_ADDRESS at it (so programs the test starts inherit it); the
// destructor stops the daemon, removes the folder and restores the variable.
#include <sys/types.h>
#include <string>

namespace qv::test {

class PrivateSessionBus {
  public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the daemon and sets DBUS_SESSION_BUS_ADDRESS. False and a reason on failure.
    bool start(std::string* error = nullptr);
    void stop();
    const std::string& address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string folder_;
    std::string address_;
    bool hadPrevious_ = false;
    std::string previous_;
};

// Points DBUS_SESSION_BUS_ADDRESS at a socket that does not exist (no session bus)
// for the lifetime of the object.
class NoSessionBus {
  public:
    NoSessionBus();
    ~NoSessionBus();

  private:
    bool hadPrevious_ = false;
    std::string previous_;
};

}  // namespace qv::test
