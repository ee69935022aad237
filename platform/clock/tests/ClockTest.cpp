/*
 * Tests for the virtual clock and the system clock. The virtual-clock tests check that the date
 * carries correctly through day, month and year ends, including leap-year rules. They check that
 * the tick count wraps at 2^32 while the UTC offset is kept, and that timers fire in due order,
 * with ties going to the timer started first. They also cover a callback that stops or starts
 * timers, and a sleep inside a callback that stops other timers from firing. The system-clock
 * tests change TZ, so they restore it and call tzset before returning.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/clock/TestClock.h"

namespace {

// Formats the date and time down to milliseconds, so failures print a readable time; the offset
// and daylight fields are not shown.
std::string show(const qv::LocalTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

TEST(TestClockTime, CarriesAcrossDaysMonthsAndYears) {
    struct Case {
        qv::LocalTime start;
        uint32_t advanceMs;
        const char* expected;
    };
    const Case cases[] = {
        {{2026, 12, 5, 22, 22, 0, 0}, 0, "2026-12-05 22:22:00.000"},
        {{2026, 12, 5, 23, 59, 59, 999}, 1, "2026-12-06 00:00:00.000"},
        {{2026, 4, 30, 23, 0, 0, 0}, 3600000, "2026-05-01 00:00:00.000"},   // 30-day month
        {{2026, 1, 31, 12, 0, 0, 0}, 43200000, "2026-02-01 00:00:00.000"},  // 31-day month
        {{2026, 2, 28, 23, 59, 0, 0}, 60000, "2026-03-01 00:00:00.000"},    // not a leap year
        {{2028, 2, 28, 23, 59, 0, 0}, 60000, "2028-02-29 00:00:00.000"},    // leap year
        {{2100, 2, 28, 23, 59, 0, 0}, 60000, "2100-03-01 00:00:00.000"},    // century, not leap
        {{2000, 2, 28, 23, 59, 0, 0}, 60000, "2000-02-29 00:00:00.000"},    // 400-year leap
        {{2026, 12, 31, 23, 59, 59, 500}, 1500, "2027-01-01 00:00:01.000"},
        {{2026, 12, 5, 22, 22, 0, 0}, 4000000000u, "2027-01-21 05:28:40.000"},  // 46 days and more
    };
    // Each case starts a fresh clock, so no elapsed time carries over from one case to the next.
    for (const Case& c : cases) {
        qv::TestClock clock(c.start);
        clock.advance(c.advanceMs);
        EXPECT_EQ(show(clock.localNow()), c.expected) << "from " << show(c.start) << " + " << c.advanceMs;
    }
}

// The tick starts 0x100 below 2^32, and a 0x200 ms sleep wraps it to 0x100. The same 512 ms shows
// up as .512 in the local time, because the tick and the local time advance together.
TEST(TestClockTime, TickFollowsTimeAndWrapsAndOffsetIsKept) {
    qv::TestClock clock({2026, 12, 5, 22, 22, 0, 0, 0, false}, 0xFFFFFF00u);
    clock.setUtcOffset(-180, true);
    clock.sleepMs(0x200);
    EXPECT_EQ(clock.tickCount(), 0x100u);
    EXPECT_EQ(clock.totalSleptMs(), 0x200u);
    const qv::LocalTime now = clock.localNow();
    EXPECT_EQ(now.utcOffsetMinutes, -180);
    EXPECT_TRUE(now.daylight);
    EXPECT_EQ(show(now), "2026-12-05 22:22:00.512");

    // setLocalTime resets the elapsed time, so the earlier 512 ms no longer counts: only the 1000
    // ms advance after it shows.
    clock.setLocalTime({2027, 1, 1, 0, 0, 0, 0, 60, false});
    clock.advance(1000);
    EXPECT_EQ(show(clock.localNow()), "2027-01-01 00:00:01.000");
    EXPECT_EQ(clock.localNow().utcOffsetMinutes, 60);
}

TEST(TestClockTimers, FireInDueOrderAtTheirDueTimes) {
    qv::TestClock clock;
    std::vector<std::string> fired;
    const uint32_t tick0 = clock.tickCount();
    auto record = [&](const char* name) {
        return [&fired, &clock, name, tick0] {
            fired.push_back(name + std::string("@") + std::to_string(clock.tickCount() - tick0));
        };
    };
    // The ids are a=1, b=2 and c=3. At 600 all three are due, and a tie goes to the lower id,
    // which is why the order is a, b, c.
    clock.startTimer(300, record("a"));
    clock.startTimer(200, record("b"));
    clock.startTimer(600, record("c"));
    clock.advance(650);
    EXPECT_EQ(fired, (std::vector<std::string>{"b@200", "a@300", "b@400", "a@600", "b@600", "c@600"}));
    EXPECT_EQ(clock.tickCount() - tick0, 650u);
    // advance() moves the time without counting it as sleep; only sleepMs adds to totalSleptMs.
    EXPECT_EQ(clock.totalSleptMs(), 0u);
}

TEST(TestClockTimers, CallbackMayStopAndStartTimers) {
    qv::TestClock clock;
    std::vector<std::string> fired;
    qv::TimerService::TimerId late = 0;
    qv::TimerService::TimerId once = 0;
    once = clock.startTimer(100, [&] {
        fired.push_back("once");
        clock.stopTimer(once);  // stops itself
        clock.stopTimer(late);  // and another that was due later
        // The new timer starts at virtual time 100 with a 50 ms interval, so it fires at 150, 200
        // and 250 within the 260 ms sleep.
        clock.startTimer(50, [&] { fired.push_back("new"); });
    });
    late = clock.startTimer(120, [&] { fired.push_back("late"); });
    EXPECT_EQ(clock.activeTimers(), 2);
    clock.sleepMs(260);
    EXPECT_EQ(fired, (std::vector<std::string>{"once", "new", "new", "new"}));
    EXPECT_EQ(clock.activeTimers(), 1);
}

TEST(TestClockTimers, SleepInsideCallbackBlocksLikeARealThread) {
    qv::TestClock clock;
    std::vector<uint64_t> slow;
    std::vector<uint64_t> other;
    clock.startTimer(1000, [&] {
        slow.push_back(clock.virtualMs());
        if (slow.size() == 1) {
            clock.sleepMs(2500);  // e.g. a fixed wait after a printer call
        }
    });
    clock.startTimer(700, [&] { other.push_back(clock.virtualMs()); });
    // The timeline is: other fires at 700, then slow fires at 1000 and sleeps to 3500. After that,
    // slow's due time (2000) and other's (1400) are both pulled to 3500. Slow fires there first
    // (id 1), then other. Next come other at 4200, slow at 4500 and other at 4900, and slow's 5500
    // falls past the end.
    clock.advance(5000);
    // While the first callback slept nothing fired; afterwards each overdue timer ticked once.
    EXPECT_EQ(slow, (std::vector<uint64_t>{1000, 3500, 4500}));
    EXPECT_EQ(other, (std::vector<uint64_t>{700, 3500, 4200, 4900}));
    EXPECT_EQ(clock.virtualMs(), 5000u);
}

TEST(TestClockTimers, ZeroIntervalDoesNotHang) {
    qv::TestClock clock;
    int count = 0;
    // A zero interval is raised to 1 ms, so 10 ms of advance gives exactly 10 ticks.
    clock.startTimer(0, [&] { ++count; });
    clock.advance(10);
    EXPECT_EQ(count, 10);
}

TEST(SystemClockTest, FollowsTheTimeZone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        int offset;
    };
    // In POSIX TZ strings the sign means west of UTC. "-5:30" is therefore 330 minutes east and
    // "+3" is 180 minutes west. None of the strings has a daylight rule, so daylight stays false.
    for (const Case c : {Case{"UTC0", 0}, Case{"IST-5:30", 330}, Case{"XXX+3", -180}}) {
        setenv("TZ", c.tz, 1);
        tzset();
        const qv::LocalTime t = qv::SystemClock().localNow();
        EXPECT_EQ(t.utcOffsetMinutes, c.offset) << c.tz;
        EXPECT_FALSE(t.daylight) << c.tz;
        EXPECT_GE(t.year, 2024);
        EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.millisecond < 1000);
    }
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(SystemClockTest, TickCountDoesNotGoBackAcrossASleep) {
    qv::SystemClock clock;
    const uint32_t before = clock.tickCount();
    clock.sleepMs(5);
    // The difference is taken in uint32_t, so a wrap between the two readings still gives the
    // elapsed milliseconds.
    EXPECT_GE(static_cast<uint32_t>(clock.tickCount() - before), 5u);
}

}  // namespace
