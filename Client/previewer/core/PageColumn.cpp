/*
 * Lays out pages as one centred column in pixels, scales whole-page images down to a pixel budget,
 * and lists the tiles of the pages in view. LayOutPages converts point sizes to pixels and finds
 * the widest page to size the column. It then stacks the pages from the top margin with a gap
 * between them. VisibleTiles reads that column's page rectangles, so it needs the layout at the
 * zoom being drawn. WholePageScale stands apart and only weighs the pages' areas.
 */
#include "Client/previewer/core/PageColumn.h"

#include <algorithm>
#include <cmath>

namespace qv::preview {

namespace {

// Rounds to whole pixels; the negated test also sends NaN to 1, since every comparison with NaN is
// false. Example: 612 points at scale 1.5 gives 918.
int pixels(double points, double scale) {
    const double v = std::round(points * scale);
    // A page of no size (or a nonsensical one) keeps one pixel; a huge one is held
    // where an int still counts it.
    if (!(v >= 1.0)) {
        return 1;
    }
    return v > 1.0e8 ? 100000000 : static_cast<int>(v);
}

// Strict overlap: rectangles that only touch along an edge do not meet, so a page ending exactly
// where the view begins gets no tiles.
bool meets(const Rect& a, const Rect& b) {
    return a.left < b.right() && b.left < a.right() && a.top < b.bottom() && b.top < a.bottom();
}

}  // namespace

PageColumn LayOutPages(const std::vector<PointSize>& pagesInPoints, int zoomPercent, double pixelsPerPoint,
                       int viewportWidth) {
    PageColumn column;
    // Example: at 96 dpi pixelsPerPoint is 4/3, so at 150 percent the scale is 2 and a 612 x 792
    // point page becomes 1224 x 1584 pixels.
    const double scale = pixelsPerPoint * zoomPercent / 100.0;
    int widest = 0;
    column.pages.reserve(pagesInPoints.size());
    for (const PointSize& p : pagesInPoints) {
        Rect r;
        r.width = pixels(p.width, scale);
        r.height = pixels(p.height, scale);
        widest = std::max(widest, r.width);
        column.pages.push_back(r);
    }
    column.width = widest + 2 * kPageMargin;
    // Pages are centred across the pane when it is wider than the column, else across the column,
    // whose margins keep each page at least kPageMargin from the left edge.
    const int across = std::max(column.width, viewportWidth);
    // Accumulated in 64 bits and clamped only when stored, so a document of thousands of tall
    // pages cannot overflow an int top or height.
    long long y = kPageMargin;
    for (Rect& r : column.pages) {
        r.left = (across - r.width) / 2;
        r.top = static_cast<int>(std::min<long long>(y, 0x7fffffff));
        y += static_cast<long long>(r.height) + kPageGap;
    }
    y += kPageMargin;
    column.height = static_cast<int>(std::min<long long>(y, 0x7fffffff));
    return column;
}

double WholePageScale(const std::vector<PointSize>& pagesInPoints, double wantedScale, double maxPixels) {
    double largest = 0;  // square points
    for (const PointSize& p : pagesInPoints) {
        const double area = p.width * p.height;
        if (p.width > 0 && p.height > 0 && std::isfinite(area)) {
            largest = std::max(largest, area);
        }
    }
    // Example: a 612 x 792 page has 484704 square points; at scale 8 it would need about 31
    // million pixels, over 16777216, so the result is sqrt(16777216 / 484704), about 5.88.
    if (!(largest > 0) || !(wantedScale > 0) || wantedScale * wantedScale * largest <= maxPixels) {
        return wantedScale;
    }
    return std::sqrt(maxPixels / largest);
}

std::vector<Tile> VisibleTiles(const PageColumn& column, const Rect& visible, int tileSize) {
    std::vector<Tile> tiles;
    if (tileSize <= 0) {
        return tiles;
    }
    for (int i = 0; i < static_cast<int>(column.pages.size()); ++i) {
        const Rect& page = column.pages[static_cast<size_t>(i)];
        if (!meets(page, visible)) {
            continue;
        }
        // The visible part in the page's own pixels.
        const int x0 = std::max(visible.left, page.left) - page.left;
        const int y0 = std::max(visible.top, page.top) - page.top;
        const int x1 = std::min(visible.right(), page.right()) - page.left;
        const int y1 = std::min(visible.bottom(), page.bottom()) - page.top;
        // Tile indices start at the tile holding the first visible pixel and run while a tile
        // starts before the exclusive end. Example: with tileSize 1024 and the visible part
        // spanning 1000..2100, the tiles are 0, 1 and 2.
        for (int ty = y0 / tileSize; ty * tileSize < y1; ++ty) {
            for (int tx = x0 / tileSize; tx * tileSize < x1; ++tx) {
                Tile t;
                t.page = i;
                t.rect.left = tx * tileSize;
                t.rect.top = ty * tileSize;
                // Edge tiles are cut to the page: on a page 2500 pixels wide, the third column of
                // tiles is 452 pixels wide.
                t.rect.width = std::min(tileSize, page.width - t.rect.left);
                t.rect.height = std::min(tileSize, page.height - t.rect.top);
                tiles.push_back(t);
            }
        }
    }
    return tiles;
}

}  // namespace qv::preview
