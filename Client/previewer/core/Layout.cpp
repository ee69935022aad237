/*
 * Turns the window size and splitter position into pane rectangles and converts pointer moves into
 * clamped splitter positions. It also reads and writes the window placement in the Viewer settings
 * section, falling back to fixed defaults.
 */
#include "Client/previewer/core/Layout.h"

#include "Client/core/Settings.h"
#include "Client/previewer/core/Numbers.h"

namespace qv::preview {

PaneLayout ComputePaneLayout(int W, int H, int S, float X) {
    PaneLayout out;
    if (X > static_cast<float>(W)) {
        out.splitReset = true;
        X = static_cast<float>(W) / 3.0F;
        out.newX = X;
    }
    const int x = static_cast<int>(X);
    // For W=600, H=400, S=20 and X=200, the panes are 368 high: pic1 is {5,5,191,368}, the grab
    // area runs from 197 to 203, pic2 is {203,5,392,368} and the separator sits at 379.
    const int paneHeight = H - S - 12;
    out.pic1 = Rect{5, 5, x - 9, paneHeight};
    out.imgSplit = Rect{x - 3, 5, 6, paneHeight};
    out.pic2 = Rect{x + 3, 5, W - (x + 3) - 5, paneHeight};
    out.separatorY = H - S - 1;
    return out;
}

float TargetX(float xTwips, float twipsPerPixel, int imgSplitLeft, int W) {
    float t = xTwips / twipsPerPixel + static_cast<float>(imgSplitLeft);
    // With 150 twips at 15 twips per pixel and the grab area at 100, t is 110. When W is under 60,
    // the upper bound wins and t ends below 30.
    if (t < kSplitMargin) {
        t = kSplitMargin;
    }
    if (t > static_cast<float>(W - kSplitMargin)) {
        t = static_cast<float>(W - kSplitMargin);
    }
    return t;
}

float SplitFromSetting(const std::string& text) {
    const auto v = ParseLong(text);
    // ParseLong rounds, so "3742.5" gives 3742; a negative value is kept.
    if (!v || *v == 0) {
        return kDefaultSplitTwips;
    }
    return static_cast<float>(*v);
}

namespace {
double numberOr(const Settings& s, const char* name, double fallback) {
    const auto v = ParseNumber(s.GetSetting(kApp, kSectionViewer, name, ""));
    return v ? *v : fallback;
}
std::string twipsText(double v) {
    // Truncates toward zero: 5670.9 is saved as "5670".
    return std::to_string(static_cast<long long>(v));
}
}  // namespace

Placement ReadPlacement(const Settings& settings) {
    Placement p;
    p.top = numberOr(settings, "Top", 0);
    p.left = numberOr(settings, "Left", 0);
    p.height = numberOr(settings, "Height", 5670);
    p.width = numberOr(settings, "Width", 6450);
    return p;
}

void SavePlacement(Settings& settings, const Placement& p) {
    settings.SaveSetting(kApp, kSectionViewer, "Top", twipsText(p.top < 0 ? 0 : p.top));
    settings.SaveSetting(kApp, kSectionViewer, "Left", twipsText(p.left < 0 ? 0 : p.left));
    settings.SaveSetting(kApp, kSectionViewer, "Height", twipsText(p.height < 0 ? 5670 : p.height));
    settings.SaveSetting(kApp, kSectionViewer, "Width", twipsText(p.width < 0 ? 6450 : p.width));
}

int ScrollMaximum(int rows, int visibleHeight) {
    const int hidden = rows * kRowHeight - visibleHeight;
    if (hidden <= 0) {
        return 0;
    }
    // Ceiling division: 10 rows under 100 pixels hide 80 pixels, giving (80+17)/18 = 5 steps.
    return (hidden + kRowHeight - 1) / kRowHeight;
}

}  // namespace qv::preview
