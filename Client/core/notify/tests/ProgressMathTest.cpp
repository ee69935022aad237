/*
 * Checks the progress arithmetic against worked halves and out-of-range inputs, and checks that
 * the four channel messages get consecutive ids that are found again by name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Client/core/notify/ProgressMath.h"
#include "Client/core/notify/WindowMessages.h"

namespace nt = qv::notify;

TEST(ProgressMath, RoundsHalfToEven) {
    struct Case {
        double in;
        int32_t out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(nt::RoundHalfEven(c.in), c.out) << c.in;
    }
    EXPECT_FALSE(nt::RoundHalfEven(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(nt::RoundHalfEven(std::nan("")));
    // 5e9 lies beyond the int32_t maximum, so the result is empty rather than a wrapped value.
    EXPECT_FALSE(nt::RoundHalfEven(5e9));
}

TEST(ProgressMath, ExpectedRounds) {
    struct Case {
        int64_t size;
        int64_t flow;
        std::optional<int32_t> rounds;
    } cases[] = {
        {200000, 10000, 19},        // the driver's 5 % steps
        {25000, 10000, 2},          // 1.5 rounds to 2
        {35000, 10000, 2},          // 2.5 rounds to 2
        {45000, 10000, 4},          // 3.5 rounds to 4
        {10000, 10000, 0},          // one message for the whole file
        {5000, 10000, 0},           // -0.5 rounds to 0
        {200000, 0, std::nullopt},  // no bytes: the first estimate stays
        {200000, -5, std::nullopt}, {std::numeric_limits<int64_t>::max(), 1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nt::ExpectedRounds(c.size, c.flow), c.rounds) << c.size << "/" << c.flow;
    }
}

TEST(ProgressMath, PercentAndLabel) {
    EXPECT_EQ(nt::PercentCompleted(1, 19), 5);
    // 2 / 19 * 100 is about 10.53, which rounds up to 11.
    EXPECT_EQ(nt::PercentCompleted(2, 19), 11);
    EXPECT_EQ(nt::PercentCompleted(19, 19), 100);
    EXPECT_EQ(nt::PercentCompleted(1, 8), 12);  // 12.5 to the even neighbour
    EXPECT_EQ(nt::PercentCompleted(3, 8), 38);  // 37.5
    EXPECT_EQ(nt::PercentCompleted(1, 0), 0);
    EXPECT_EQ(nt::SpoolingLabel(5), "Spooling - 5% completed");
}

TEST(WindowMessages, RegisteredInOrderWithStableIds) {
    auto ids = nt::RegisterChannelMessages();
    EXPECT_GE(ids.vcClose, 0xC000u);
    EXPECT_EQ(ids.fileBegin, ids.vcClose + 1);
    EXPECT_EQ(ids.fileFlow, ids.vcClose + 2);
    EXPECT_EQ(ids.fileEnd, ids.vcClose + 3);
    // Registration matches names without regard to case, so the lower-case name returns the
    // existing id.
    EXPECT_EQ(nt::RegisterWindowMessage("wm_quorvex_fileend"), ids.fileEnd);
    EXPECT_EQ(nt::RegisteredMessageName(ids.fileFlow), "WM_QUORVEX_FILEFLOW");
    // 0x10 lies below 0xC000 and names nothing.
    EXPECT_EQ(nt::RegisteredMessageName(0x10), "");
}
