#pragma once
// Repeating timers on the Qt event loop of the calling thread.
#include <QObject>
#include <map>

#include "platform/clock/Clock.h"

class QTimer;

namespace qv::qt {

class QtTimerService final : public TimerService {
  public:
    QtTimerService() = default;
    ~QtTimerService() override;
    QtTimerService(const QtTimerService&) = delete;
    QtTimerService& operator=(const QtTimerService&) = delete;

    TimerId startTimer(uint32_t intervalMs, std::function<void()> onTick) override;
    void stopTimer(TimerId id) override;

  private:
    std::map<TimerId, QTimer*> timers_;
    TimerId nextId_ = 1;
};

// Waits ms on the calling thread while its event loop keeps running (timers, socket
// notifiers, input, painting): the program stays responsive during the wait.
void waitWithEvents(uint32_t ms);

}  // namespace qv::qt
