#pragma once
// Where the pages of a document go in the view pane: one column, top to bottom, each
// page centred across the pane, with a margin round the column and a small gap
// between pages (the same arrangement the built-in engine draws). Also the tiles a
// page is drawn in, so only the part of a page that is in view is ever rendered.
#include <cstdint>
#include <vector>

#include "Client/previewer/core/Layout.h"

namespace qv::preview {

inline constexpr int kPageMargin = 6;
inline constexpr int kPageGap = 3;
// Pages are rendered in square tiles of this many pixels at most: a page zoomed to
// 400 percent is never one image of hundreds of megabytes.
inline constexpr int kTileSize = 1024;

struct PointSize {
    double width = 0;
    double height = 0;
};

struct PageColumn {
    std::vector<Rect> pages;  // in document pixels, one per page
    int width = 0;            // the whole column with its margins
    int height = 0;
};

// The column for pages of these sizes (points) at zoom percent, with pixelsPerPoint
// the screen's logical dots per inch / 72, in a pane viewportWidth pixels wide. A page
// is at least one pixel each way, so a page without a size still has a place.
PageColumn LayOutPages(const std::vector<PointSize>& pagesInPoints, int zoomPercent, double pixelsPerPoint,
                       int viewportWidth);

// The built-in engine draws each page as one image and keeps the images of about twenty
// pages. Such an image holds at most this many pixels (64 MB), a little more than a
// Letter or A4 page at 400 percent: those show at every zoom step, while a larger page
// (a 200-inch poster would need 23 GB at that zoom) is drawn smaller instead, so a
// document of posters weighs no more than an ordinary one.
inline constexpr double kWholePageMaxPixels = 16.0 * 1024 * 1024;

// The scale (pixels per point) at which these pages are drawn as whole images when
// wantedScale is asked for: wantedScale itself, or less when the largest page would
// exceed maxPixels. Pages without a usable size (zero, negative, not a number) are
// left out; no pages at all give wantedScale.
double WholePageScale(const std::vector<PointSize>& pagesInPoints, double wantedScale,
                      double maxPixels = kWholePageMaxPixels);

// A tile of one page: its rectangle in the page's own pixels.
struct Tile {
    int page = 0;
    Rect rect;
    bool operator==(const Tile&) const = default;
};

// The tiles of the pages that meet the visible rectangle (document pixels), page by
// page and row by row; a tile at the right or bottom edge of a page is cut to the page.
std::vector<Tile> VisibleTiles(const PageColumn& column, const Rect& visible, int tileSize = kTileSize);

}  // namespace qv::preview
