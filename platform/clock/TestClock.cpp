#include "platform/clock/TestClock.h"

#include <algorithm>

namespace qv {
namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

TestClock::TestClock(LocalTime start, uint32_t tick) : base_(start), tick_(tick) {}

LocalTime TestClock::localNow() const {
    // Civil milliseconds of the base, plus the elapsed time, split back into fields:
    // the carry runs through days, months (of their real length) and years.
    int64_t ms = daysFromCivil(base_.year, base_.month, base_.day) * kMsPerDay;
    ms += ((static_cast<int64_t>(base_.hour) * 60 + base_.minute) * 60 + base_.second) * 1000 +
          base_.millisecond;
    ms += static_cast<int64_t>(elapsed_);
    int64_t days = ms / kMsPerDay;
    int64_t inDay = ms % kMsPerDay;
    if (inDay < 0) {
        inDay += kMsPerDay;
        --days;
    }
    LocalTime t = base_;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(inDay / 3600000);
    t.minute = static_cast<int>(inDay / 60000 % 60);
    t.second = static_cast<int>(inDay / 1000 % 60);
    t.millisecond = static_cast<int>(inDay % 1000);
    return t;
}

void TestClock::sleepMs(uint32_t ms) {
    slept_ += ms;
    advance(ms);
}

TimerService::TimerId TestClock::startTimer(uint32_t intervalMs, std::function<void()> onTick) {
    const uint32_t interval = std::max<uint32_t>(intervalMs, 1);  // a zero interval would never let time pass
    const TimerId id = nextId_++;
    timers_[id] = Timer{interval, now_ + interval, std::move(onTick)};
    return id;
}

void TestClock::stopTimer(TimerId id) {
    timers_.erase(id);
}

void TestClock::moveTo(uint64_t when) {
    if (when <= now_) {
        return;
    }
    const uint64_t step = when - now_;
    now_ = when;
    elapsed_ += step;
    tick_ += static_cast<uint32_t>(step);  // wraps like the real tick count
}

void TestClock::advance(uint32_t ms) {
    const uint64_t target = now_ + ms;
    if (firing_) {
        // A wait inside a timer callback blocks the thread: no timer fires during it.
        moveTo(target);
        return;
    }
    for (;;) {
        // The earliest due timer; on equal due times the one started first.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due)) {
                next = it;
            }
        }
        if (next == timers_.end()) {
            break;
        }
        moveTo(next->second.due);
        Timer& timer = next->second;
        timer.due += timer.interval;
        std::function<void()> fn = timer.fn;  // the callback may stop its own timer
        firing_ = true;
        fn();
        firing_ = false;
        // Timers that fell due while the callback slept get one late tick, not a burst;
        // when the sleep ran past the target they wait for the next advance.
        for (auto& [id, t] : timers_) {
            if (t.due <= now_) {
                t.due = now_;
            }
        }
    }
    moveTo(target);
}

void TestClock::setLocalTime(const LocalTime& t) {
    base_ = t;
    elapsed_ = 0;
}

void TestClock::setUtcOffset(int minutes, bool daylight) {
    base_.utcOffsetMinutes = minutes;
    base_.daylight = daylight;
}

}  // namespace qv
