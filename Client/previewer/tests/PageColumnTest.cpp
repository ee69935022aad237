// The page column of the second engine: page places at a zoom, and the tiles in view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Client/previewer/core/PageColumn.h"

namespace qv::preview {
namespace {

constexpr double kPxPerPt = 96.0 / 72.0;
const PointSize kA4{595.0, 842.0};
const PointSize kA5{420.0, 595.0};

TEST(PageColumn, PagesAreCentredOneBelowTheOther) {
    struct Case {
        std::vector<PointSize> pages;
        int zoom;
        int viewport;
        std::vector<Rect> expected;
        int width;
        int height;
    };
    const Case cases[] = {
        // A4 then A5 at 100 %: 793 x 1123 and 560 x 793, the narrow page centred on the
        // wide one in a narrow pane, on the pane in a wide one.
        {{kA4, kA5}, 100, 300, {{6, 6, 793, 1123}, {122, 1132, 560, 793}}, 805, 1934},
        {{kA4, kA5}, 100, 1005, {{106, 6, 793, 1123}, {222, 1132, 560, 793}}, 805, 1934},
        // 25 % and 400 %.
        {{kA5}, 25, 0, {{6, 6, 140, 198}}, 152, 213},
        {{kA5},
         400,
         0,
         {
             {6, 6, 2240, 3173},
         },
         2252,
         3188},
        // A page without a size keeps a pixel each way.
        {{{0.0, 0.0}, {-5.0, 1e300}}, 100, 0, {{6, 6, 1, 1}, {6, 10, 1, 100000000}}, 13, 100000019},
        // No pages: only the margins.
        {{}, 100, 500, {}, 12, 12},
    };
    for (const Case& c : cases) {
        const PageColumn col = LayOutPages(c.pages, c.zoom, kPxPerPt, c.viewport);
        EXPECT_EQ(col.pages, c.expected) << c.zoom << " " << c.viewport;
        EXPECT_EQ(col.width, c.width) << c.zoom << " " << c.viewport;
        EXPECT_EQ(col.height, c.height) << c.zoom << " " << c.viewport;
    }
}

TEST(PageColumn, OnlyTheTilesInViewAreAskedFor) {
    // One A5 page at 400 % (2240 x 3173) in tiles of 1024: 3 x 4 tiles, the last column
    // 192 wide and the last row 101 high.
    const PageColumn col = LayOutPages({kA5, kA5}, 400, kPxPerPt, 0);
    struct Case {
        Rect visible;
        std::vector<Tile> expected;
    };
    const Case cases[] = {
        // The top left corner of the first page.
        {{0, 0, 500, 400}, {{0, {0, 0, 1024, 1024}}}},
        // Across a tile border both ways.
        {{1000, 1000, 100, 100},
         {{0, {0, 0, 1024, 1024}},
          {0, {1024, 0, 1024, 1024}},
          {0, {0, 1024, 1024, 1024}},
          {0, {1024, 1024, 1024, 1024}}}},
        // The bottom right corner of the first page and the top of the second.
        {{2200, 3150, 100, 60}, {{0, {2048, 3072, 192, 101}}, {1, {2048, 0, 192, 1024}}}},
        // In the gap between the pages and in the margin: nothing.
        {{0, 3179, 2252, 3}, {}},
        {{2247, 0, 5, 3000}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleTiles(col, c.visible), c.expected)
            << c.visible.left << "," << c.visible.top << " " << c.visible.width << "x" << c.visible.height;
    }
}

// A page drawn as one image: ordinary pages keep the zoom asked for, up to 400 percent;
// a poster-sized page is drawn smaller so its image stays within the bound.
TEST(PageColumn, WholePageImagesStayWithinTheBound) {
    const double at400 = kPxPerPt * 4;
    const PointSize poster{14400.0, 14400.0};  // 200 x 200 inches
    const PointSize banner{14400.0, 200.0};
    struct Case {
        const char* what;
        std::vector<PointSize> pages;
        double wanted;
        double expected;  // 0: below wanted, with the largest page at the bound
    };
    const Case cases[] = {
        {"A4 at 400 %", {kA4}, at400, at400},
        {"Letter at 400 %", {{612.0, 792.0}}, at400, at400},
        {"A3 at 300 %", {{842.0, 1191.0}}, kPxPerPt * 3, kPxPerPt * 3},
        {"A3 at 400 %", {{842.0, 1191.0}}, at400, 0},
        // Even at the smallest step: 4800 x 4800 pixels.
        {"poster at 25 %", {poster}, kPxPerPt / 4, 0},
        {"poster at 100 %", {poster}, kPxPerPt, 0},
        {"poster at 400 %", {poster}, at400, 0},
        {"poster among A4 pages", {kA4, poster, kA4}, at400, 0},
        {"banner at 400 %", {banner}, at400, 0},
        {"banner at 25 %", {banner}, kPxPerPt / 4, kPxPerPt / 4},
        // Sizes that say nothing are left out; the others still count.
        {"no pages", {}, at400, at400},
        {"pages without a size", {{0.0, 0.0}, {-612.0, -792.0}, {NAN, 5.0}}, at400, at400},
        {"a sizeless page beside a poster", {{0.0, 792.0}, poster}, at400, 0},
    };
    for (const Case& c : cases) {
        const double got = WholePageScale(c.pages, c.wanted);
        double largest = 0;
        for (const PointSize& p : c.pages) {
            if (p.width > 0 && p.height > 0) {
                largest = std::max(largest, p.width * p.height);
            }
        }
        if (c.expected > 0) {
            EXPECT_DOUBLE_EQ(got, c.expected) << c.what;
        } else {
            EXPECT_LT(got, c.wanted) << c.what;
            EXPECT_NEAR(got * got * largest, kWholePageMaxPixels, kWholePageMaxPixels * 1e-9) << c.what;
        }
    }
}

}  // namespace
}  // namespace qv::preview
