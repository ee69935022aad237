#pragma once
// Where the spool writer sends its window messages, and how it starts an update run.
#include <cstdint>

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
    // Starts the update run beside the host thread.
    virtual void startUpdate() = 0;
};

}  // namespace qv::drv
