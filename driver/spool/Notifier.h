#pragma once
// Where the spool writer sends its window messages, and how it starts an update run.
#include <cstdint>
#include <string>

#include "platform/bus/Bus.h"

namespace qv::drv {

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Broadcasts one message; never waits for a receiver.
    virtual void post(qv::bus::Message m, uint32_t wParam, int32_t lParam) = 0;
};

class UpdateRunner {
  public:
    virtual ~UpdateRunner() = default;
    // A complete update file: its name as sent, the hidden file in the installation
    // folder that holds it, and the file it is to replace once its signature is checked.
    // Never waits: what follows runs beside the host thread.
    virtual void updateReceived(const std::string& name, const std::string& staged,
                                const std::string& target) = 0;
};

}  // namespace qv::drv
