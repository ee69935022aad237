#pragma once
// A clock and timer service on virtual time for tests: nothing waits for real.
// sleepMs() and advance() move the time forward and fire due timers in order.
// Inside a timer callback a sleep blocks the owner's thread as a real one would:
// the time moves on and timers that fell due meanwhile fire once when it returns.
#include <map>

#include "platform/clock/Clock.h"

namespace qv {

class TestClock final : public Clock, public TimerService {
  public:
    explicit TestClock(LocalTime start = {2026, 12, 5, 22, 22, 0, 0, 0, false}, uint32_t tick = 1000);

    LocalTime localNow() const override;
    uint32_t tickCount() const override { return tick_; }
    void sleepMs(uint32_t ms) override;  // advances the time, firing due timers

    TimerId startTimer(uint32_t intervalMs, std::function<void()> onTick) override;
    void stopTimer(TimerId id) override;

    // Moves virtual time forward by ms, firing each due timer at its due time.
    void advance(uint32_t ms);
    void setLocalTime(const LocalTime& t);
    void setUtcOffset(int minutes, bool daylight = false);
    void setTick(uint32_t tick) { tick_ = tick; }
    int activeTimers() const { return static_cast<int>(timers_.size()); }
    uint64_t totalSleptMs() const { return slept_; }
    // Milliseconds of virtual time since the clock was made (never reset).
    uint64_t virtualMs() const { return now_; }

  private:
    struct Timer {
        uint32_t interval;
        uint64_t due;
        std::function<void()> fn;
    };
    LocalTime base_;
    uint64_t elapsed_ = 0;  // ms since base_
    uint32_t tick_;
    uint64_t slept_ = 0;
    int nextId_ = 1;
    std::map<TimerId, Timer> timers_;
    uint64_t now_ = 0;     // virtual milliseconds; timers are due on this scale
    bool firing_ = false;  // inside a timer callback: time moves, no timer fires
    void moveTo(uint64_t when);
};

}  // namespace qv
