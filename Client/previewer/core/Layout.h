#pragma once
// The previewer's geometry: the splitter between the document list and the view,
// the panes it divides, and the window placement kept in twips (1/1440 inch).
#include <cstdint>
#include <string>

namespace qv {
class Settings;
}

namespace qv::preview {

inline constexpr float kDefaultSplitTwips = 3750.0F;
inline constexpr int kSplitMargin = 30;  // the splitter stays this many pixels from either edge
inline constexpr int kRowHeight = 18;

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const Rect&) const = default;
};

// Where the panes go for an inner window size W x H, a status bar of height S and the
// splitter at X pixels. When X lies beyond W the splitter moves to a third of W
// (splitReset, newX).
struct PaneLayout {
    Rect pic1;           // the document list
    Rect imgSplit;       // the 6-pixel grab area of the splitter
    Rect pic2;           // the document view
    int separatorY = 0;  // the line above the status bar
    bool splitReset = false;
    float newX = 0.0F;
};
PaneLayout ComputePaneLayout(int W, int H, int S, float X);

// GetTargetX: the pointer x (twips, relative to the grab area at imgSplitLeft pixels)
// as a splitter position in pixels, kept 30 pixels from either edge of a window W wide.
float TargetX(float xTwips, float twipsPerPixel, int imgSplitLeft, int W);

// The splitter position kept as "SSPnASize": 0, missing or not a number gives 3750.
float SplitFromSetting(const std::string& text);

// The window's position and size in twips.
struct Placement {
    double top = 0;
    double left = 0;
    double height = 5670;
    double width = 6450;
    bool operator==(const Placement&) const = default;
};

// Reads Viewer "Top", "Left", "Height", "Width"; each is used when it is a number,
// else 0, 0, 5670, 6450.
Placement ReadPlacement(const Settings& settings);
// Saves the placement: a negative top or left is saved as 0, a negative height as
// 5670 and a negative width as 6450.
void SavePlacement(Settings& settings, const Placement& p);

// The scroll range of a list of `rows` rows in a pane `visibleHeight` pixels high, in
// steps of one row, so that the last row comes fully into view at the maximum.
int ScrollMaximum(int rows, int visibleHeight);

}  // namespace qv::preview
