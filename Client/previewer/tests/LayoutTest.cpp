// Splitter, panes, placement and the list's scroll range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Client/core/Settings.h"
#include "Client/previewer/core/Layout.h"

namespace qv::preview {
namespace {

// With the splitter at 250 in a 600-pixel window, the left pane is 250 - 9 = 241 wide, and the
// grab area starts at 250 - 3 = 247. The right pane ends at 253 + 342 = 595, which leaves the same
// 5-pixel margin as on the left.
TEST(Layout, PanesAroundTheSplitter) {
    const PaneLayout l = ComputePaneLayout(600, 400, 20, 250.0F);
    EXPECT_FALSE(l.splitReset);
    EXPECT_EQ(l.pic1, (Rect{5, 5, 241, 368}));
    EXPECT_EQ(l.imgSplit, (Rect{247, 5, 6, 368}));
    EXPECT_EQ(l.pic2, (Rect{253, 5, 342, 368}));
    EXPECT_EQ(l.separatorY, 379);
    // The panes and the grab area meet without a gap.
    EXPECT_EQ(l.imgSplit.right(), l.pic2.left);
}

// A stored splitter of 500 lies past a 300-pixel window, so it is reset to 300 / 3 = 100, and the
// left pane keeps the rule from above: 100 - 9 = 91.
TEST(Layout, SplitterBeyondTheWindowMovesToAThird) {
    const PaneLayout l = ComputePaneLayout(300, 400, 20, 500.0F);
    EXPECT_TRUE(l.splitReset);
    EXPECT_FLOAT_EQ(l.newX, 100.0F);
    EXPECT_EQ(l.pic1.width, 91);
}

TEST(Layout, TargetXStaysThirtyPixelsFromEitherEdge) {
    // Window 600 pixels wide, grab area at 247, 15 twips per pixel.
    const std::pair<float, float> cases[] = {
        {0.0F, 247.0F},         // no movement
        {15.0F * 100, 347.0F},  // 100 pixels right
        {-15.0F * 220, 30.0F},  // 27 from the left edge: held at 30
        {-15.0F * 217, 30.0F},  // exactly 30
        {15.0F * 400, 570.0F},  // past the right edge: 600 - 30
        {15.0F * 323, 570.0F},  // exactly 570
        {15.0F * 322, 569.0F},
    };
    // The twips are divided by twips per pixel and added to the grab area's x, then held within 30
    // and 600 - 30.
    for (const auto& [twips, pixels] : cases) {
        EXPECT_FLOAT_EQ(TargetX(twips, 15.0F, 247, 600), pixels) << twips;
    }
}

TEST(Layout, StoredSplitter) {
    // An empty, zero or non-numeric setting falls back to 3750 twips, and a fraction is cut off
    // rather than rounded.
    const std::pair<const char*, float> cases[] = {
        {"", 3750.0F}, {"0", 3750.0F}, {"x", 3750.0F}, {"4500", 4500.0F}, {"3742.5", 3742.0F},
    };
    for (const auto& [text, twips] : cases) {
        EXPECT_FLOAT_EQ(SplitFromSetting(text), twips) << text;
    }
}

// With 18-pixel rows, 10 rows are 180 high. In an 89-pixel view, 91 pixels must scroll out, five
// steps cover only 90, so the maximum is 6.
TEST(Layout, ScrollMaximumBringsTheLastRowFullyIntoView) {
    struct Case {
        int rows, visible, max;
    };
    const Case cases[] = {{3, 100, 0}, {5, 90, 0},  {6, 90, 1}, {10, 100, 5},
                          {10, 99, 5}, {10, 90, 5}, {10, 89, 6}};
    for (const auto& c : cases) {
        const int max = ScrollMaximum(c.rows, c.visible);
        EXPECT_EQ(max, c.max) << c.rows << " rows in " << c.visible;
        // At the maximum the list is moved up by 18 per step: the last row's bottom is visible.
        EXPECT_LE(c.rows * kRowHeight - max * kRowHeight,
                  std::max(c.visible, c.rows * kRowHeight - max * 18));
        // Only a list taller than its view has a step that would be one too few, so the tighter
        // bounds apply just then.
        if (c.rows * kRowHeight > c.visible) {
            EXPECT_LE(c.rows * kRowHeight - max * kRowHeight, c.visible);
            EXPECT_GT(c.rows * kRowHeight - (max - 1) * kRowHeight, c.visible);  // and no further
        }
    }
}

// Each test gets its own temporary folder holding the three hive files, so it starts with no saved
// settings and deletes them when it ends.
class PlacementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvprevXXXXXX";
        dir_ = mkdtemp(tmpl);
        reg::HiveLocations where{dir_ + "/user.reg", dir_ + "/machine.reg", dir_ + "/config.reg"};
        registry_ = std::make_unique<reg::HiveRegistry>(where);
        settings_ = std::make_unique<Settings>(*registry_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string viewer(const char* name) {
        return settings_->GetSetting(kApp, kSectionViewer, name, "<none>");
    }

    std::string dir_;
    std::unique_ptr<reg::HiveRegistry> registry_;
    std::unique_ptr<Settings> settings_;
};

TEST_F(PlacementTest, FirstStartDefaults) {
    EXPECT_EQ(ReadPlacement(*settings_), (Placement{0, 0, 5670, 6450}));
}

// Only the spoiled Top and Width fall back, to 0 and 6450, while Left and Height keep the saved
// 3000 and 7000.
TEST_F(PlacementTest, SavedValuesAreReadBackAndBadOnesFallBack) {
    SavePlacement(*settings_, Placement{1500, 3000, 7000, 9000});
    EXPECT_EQ(ReadPlacement(*settings_), (Placement{1500, 3000, 7000, 9000}));
    settings_->SaveSetting(kApp, kSectionViewer, "Width", "wide");
    settings_->SaveSetting(kApp, kSectionViewer, "Top", "");
    EXPECT_EQ(ReadPlacement(*settings_), (Placement{0, 3000, 7000, 6450}));
}

// Each negative value is written as its field's default, not as the number given.
TEST_F(PlacementTest, NegativeValuesAreSavedAsDefaults) {
    SavePlacement(*settings_, Placement{-120, -45, -1, -2});
    EXPECT_EQ(viewer("Top"), "0");
    EXPECT_EQ(viewer("Left"), "0");
    EXPECT_EQ(viewer("Height"), "5670");
    EXPECT_EQ(viewer("Width"), "6450");
}

}  // namespace
}  // namespace qv::preview
