/*
 * Draws a Poppler document as a column of pages, rendering only the tiles in view on one
 * background thread and caching the results. paintEvent asks VisibleTiles for the tiles in view,
 * draws the cached ones and requests the rest. Each render posts its image back to arrived on the
 * window thread, which caches it and evicts the least recently drawn tiles beyond the budget. A
 * generation number, bumped by invalidate on each document or zoom change, lets stale renders stop
 * early and be discarded.
 */
#include "Client/previewer/ui/PopplerView.h"

#include <poppler-qt6.h>

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

namespace qv::preview {

namespace {

// Rendered tiles kept for redrawing; the tiles in view are kept whatever they weigh.
constexpr qint64 kCacheBytes = 64LL * 1024 * 1024;

// Handed to Poppler by address inside a QVariant. It lives on the render lambda's stack, so it
// outlives every call of abandoned during that render.
struct Abort {
    const std::atomic<quint64>* wanted;
    quint64 generation;
};

// Poppler asks this while it renders: a render nobody wants any more stops.
bool abandoned(const QVariant& payload) {
    // The payload carries the Abort's address as an integer. A mismatch means an invalidate has
    // moved the wanted generation on since this render was queued.
    const auto* a = reinterpret_cast<const Abort*>(payload.value<quintptr>());
    return a->wanted->load() != a->generation;
}

QRect toQRect(const Rect& r) {
    return {r.left, r.top, r.width, r.height};
}

}  // namespace

PopplerView::PopplerView(QWidget* parent)
    : QAbstractScrollArea(parent), wanted_(std::make_shared<std::atomic<quint64>>(0)) {
    // Poppler documents are used by one thread at a time: one renderer thread.
    renderer_.setMaxThreadCount(1);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Logical DPI over 72 points per inch gives screen pixels per PDF point, e.g. 96 DPI gives
        // about 1.333. Without a screen, the 96 DPI default stays.
        pixelsPerPoint_ = screen->logicalDotsPerInch() / 72.0;
    }
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

PopplerView::~PopplerView() {
    // Any render still running now sees its generation as unwanted and aborts. Clearing the queue
    // and waiting keeps the worker from outliving the view.
    wanted_->store(~0ULL);
    renderer_.clear();
    renderer_.waitForDone();
}

void PopplerView::setDocument(std::shared_ptr<Poppler::Document> document, int zoomPercent) {
    sizes_.clear();
    if (document) {
        // A negative page count is treated as zero, and a page Poppler cannot open gets an empty
        // size.
        const int pages = std::max(0, document->numPages());
        sizes_.reserve(static_cast<size_t>(pages));
        for (int i = 0; i < pages; ++i) {
            const std::unique_ptr<Poppler::Page> page = document->page(i);
            const QSizeF s = page ? page->pageSizeF() : QSizeF();
            sizes_.push_back({s.width(), s.height()});
        }
    }
    document_ = std::move(document);
    zoom_ = zoomPercent;
    invalidate();
    relayout();
    // The scroll values are reset after relayout so they are clamped to the new document's ranges.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void PopplerView::setZoom(int percent) {
    // An unchanged zoom returns early and keeps the cached tiles.
    if (percent == zoom_) {
        return;
    }
    zoom_ = percent;
    invalidate();
    relayout();
}

void PopplerView::invalidate() {
    // Bumping the generation marks results still in flight as stale for arrived, and through
    // wanted_ makes running renders abort. Clearing pending_ lets the same tiles be asked for
    // again.
    ++generation_;
    wanted_->store(generation_);
    renderer_.clear();  // queued renders of the old pages go
    pending_.clear();
    cache_.clear();
    used_.clear();
    cacheBytes_ = 0;
    inView_.clear();
    viewport()->update();
}

void PopplerView::relayout() {
    column_ = LayOutPages(sizes_, zoom_, pixelsPerPoint_, viewport()->width());
    const QSize v = viewport()->size();
    // Each range is the column size less the viewport, never below zero; e.g. a 1200-pixel column
    // in an 800-pixel viewport scrolls from 0 to 400.
    horizontalScrollBar()->setRange(0, std::max(0, column_.width - v.width()));
    horizontalScrollBar()->setPageStep(v.width());
    verticalScrollBar()->setRange(0, std::max(0, column_.height - v.height()));
    verticalScrollBar()->setPageStep(v.height());
    viewport()->update();
}

void PopplerView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PopplerView::scrollContentsBy(int, int) {
    // paintEvent reads the scroll bar values itself, so a repaint is all that scrolling needs.
    viewport()->update();
}

void PopplerView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Dark));
    const int x = horizontalScrollBar()->value();
    const int y = verticalScrollBar()->value();
    painter.translate(-x, -y);
    const Rect visible{x, y, viewport()->width(), viewport()->height()};
    for (const Rect& page : column_.pages) {
        if (toQRect(page).intersects(toQRect(visible))) {
            // Pages in view get a white backing first, so tiles still rendering show as white
            // paper on the dark background.
            painter.fillRect(toQRect(page), Qt::white);
        }
    }
    // Rebuilt on each paint; evict spares these keys whatever the cache weighs.
    inView_.clear();
    for (const Tile& tile : VisibleTiles(column_, visible)) {
        const Key key{tile.page, tile.rect.left, tile.rect.top};
        inView_.insert(key);
        const auto found = cache_.constFind(key);
        if (found == cache_.cend()) {
            request(tile, key);
            continue;
        }
        // Moving the key to the back keeps used_ ordered least recently drawn first.
        used_.remove(key);
        used_.push_back(key);
        // A null image is a tile Poppler did not render. It stays cached so it is not requested
        // again.
        if (!found->isNull()) {
            const Rect& page = column_.pages[static_cast<size_t>(tile.page)];
            painter.drawImage(QRect(page.left + tile.rect.left, page.top + tile.rect.top, tile.rect.width,
                                    tile.rect.height),
                              *found);
        }
    }
}

void PopplerView::request(const Tile& tile, const Key& key) {
    // Nothing is done without a document, or while a render of this tile is already pending.
    if (!document_ || pending_.contains(key)) {
        return;
    }
    pending_.insert(key);
    const double ratio = devicePixelRatioF();
    // Points to DPI, scaled by zoom and device pixel ratio; e.g. 96 DPI at 150 % on a ratio-2
    // screen renders at 288 DPI. The tile rectangle is scaled into device pixels by the same
    // ratio.
    const double dpi = pixelsPerPoint_ * 72.0 * zoom_ / 100.0 * ratio;
    const QRect area(qRound(tile.rect.left * ratio), qRound(tile.rect.top * ratio),
                     qRound(tile.rect.width * ratio), qRound(tile.rect.height * ratio));
    // The lambda holds its own shared pointers to the document and wanted_, so both stay alive for
    // the worker after the view drops them. The generation is fixed at request time.
    renderer_.start([this, document = document_, wanted = wanted_, generation = generation_, key, dpi, area,
                     ratio] {
        QImage image;
        // A render that was queued before a later invalidate is skipped, but a null image is still
        // posted back, and arrived discards it by generation.
        if (wanted->load() == generation) {
            const std::unique_ptr<Poppler::Page> page = document->page(key.page);
            if (page) {
                Abort abort{wanted.get(), generation};
                image = page->renderToImage(dpi, dpi, area.x(), area.y(), area.width(), area.height(),
                                            Poppler::Page::Rotate0, nullptr, nullptr, abandoned,
                                            QVariant::fromValue(reinterpret_cast<quintptr>(&abort)));
                // The ratio lets drawImage size the image in logical pixels, so it exactly fills
                // the tile rectangle.
                image.setDevicePixelRatio(ratio);
            }
        }
        // The view waits for this thread before it goes, so it is still there.
        QMetaObject::invokeMethod(
            this, [this, generation, key, image] { arrived(generation, key, image); }, Qt::QueuedConnection);
    });
}

void PopplerView::arrived(quint64 generation, Key key, QImage image) {
    if (generation != generation_) {
        return;  // a render of pages no longer shown
    }
    pending_.remove(key);
    // A page Poppler cannot render stays white: it is kept as done, not asked again.
    cacheBytes_ += image.sizeInBytes();
    cache_.insert(key, image);
    used_.push_back(key);
    evict();
    viewport()->update();
    emit tileArrived();
}

void PopplerView::evict() {
    // Walks from the least recently drawn key and stops once the weight is within kCacheBytes.
    // Keys in view are skipped. A key missing from the cache is only dropped from the list.
    for (auto it = used_.begin(); it != used_.end() && cacheBytes_ > kCacheBytes;) {
        if (inView_.contains(*it)) {
            ++it;
            continue;
        }
        const auto found = cache_.find(*it);
        if (found != cache_.end()) {
            cacheBytes_ -= found->sizeInBytes();
            cache_.erase(found);
        }
        it = used_.erase(it);
    }
}

}  // namespace qv::preview
