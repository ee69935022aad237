// The zoom ladder and the stored zoom.
#include <gtest/gtest.h>

#include "Client/previewer/core/Zoom.h"

namespace qv::preview {
namespace {

// One expected step: the starting zoom, whether it zooms in, and the result.
struct Step {
    int from;
    bool in;
    int to;
};

// The ladder rungs are 25, 33, 50, 67, 100, 200, 300 and 400. Zooming in from 25 or below gives
// 33, from 26 to 32 leaves the value unchanged, otherwise gives the next rung above, and stops at
// 400. Zooming out gives the rung below the value and never goes under 25; for example 250 gives
// 200 and 34 gives 33.
TEST(Zoom, LadderTable) {
    const Step steps[] = {
        // Zooming in.
        {10, true, 33},
        {25, true, 33},
        {26, true, 26},
        {30, true, 30},
        {32, true, 32},
        {33, true, 50},
        {49, true, 50},
        {50, true, 67},
        {66, true, 67},
        {67, true, 100},
        {99, true, 100},
        {100, true, 200},
        {150, true, 200},
        {199, true, 200},
        {200, true, 300},
        {299, true, 300},
        {300, true, 400},
        {400, true, 400},
        {1000, true, 400},
        // Zooming out.
        {10, false, 25},
        {25, false, 25},
        {30, false, 25},
        {33, false, 25},
        {34, false, 33},
        {50, false, 33},
        {51, false, 50},
        {67, false, 50},
        {68, false, 67},
        {100, false, 67},
        {101, false, 100},
        {200, false, 100},
        {201, false, 200},
        {250, false, 200},
        {300, false, 200},
        {301, false, 300},
        {400, false, 300},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(NextZoom(s.from, s.in), s.to) << s.from << (s.in ? " in" : " out");
    }
}

TEST(Zoom, WalkingTheLadderVisitsEveryStep) {
    std::vector<int> up{25};
    while (up.back() != 400)
        up.push_back(NextZoom(up.back(), true));
    EXPECT_EQ(up, (std::vector<int>{25, 33, 50, 67, 100, 200, 300, 400}));
    std::vector<int> down{400};
    while (down.back() != 25)
        down.push_back(NextZoom(down.back(), false));
    EXPECT_EQ(down, (std::vector<int>{400, 300, 200, 100, 67, 50, 33, 25}));
}

// Expected readings: surrounding spaces are ignored, "12.5" gives 12, values above 400 become 400,
// and empty, non-numeric, zero, negative or too-long text falls back to 100.
TEST(Zoom, StoredText) {
    const std::pair<const char*, int> cases[] = {
        {"100", 100},  {"30", 30},           {" 67 ", 67}, {"", 100},
        {"abc", 100},  {"0", 100},           {"-50", 100}, {"400", 400},
        {"5000", 400}, {"99999999999", 100}, {"12.5", 12},
    };
    for (const auto& [text, zoom] : cases) {
        EXPECT_EQ(ZoomFromSetting(text), zoom) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace qv::preview
