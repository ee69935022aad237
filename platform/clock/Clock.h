#pragma once
// Every wait, timer and reading of the time goes through these interfaces, so the
// product logic runs in tests on a TestClock without real waiting.
#include <cstdint>
#include <functional>

namespace qv {

// Local civil time with the offset from UTC in force at that moment (daylight
// time included), in minutes east of UTC.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int utcOffsetMinutes = 0;
    bool daylight = false;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime localNow() const = 0;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
    virtual uint32_t tickCount() const = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

// Repeating timers that fire on the owner's thread.
class TimerService {
  public:
    using TimerId = int;
    virtual ~TimerService() = default;
    // Starts a repeating timer; returns an id > 0.
    virtual TimerId startTimer(uint32_t intervalMs, std::function<void()> onTick) = 0;
    virtual void stopTimer(TimerId id) = 0;
};

// The real clock: local time from the C library (TZ honoured), the monotonic
// clock for the tick count, nanosleep for sleeps.
class SystemClock final : public Clock {
  public:
    LocalTime localNow() const override;
    uint32_t tickCount() const override;
    void sleepMs(uint32_t ms) override;
};

}  // namespace qv
