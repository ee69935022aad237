#pragma once
// The second engine's page view: the pages of a Poppler document in one column, drawn
// the way the built-in engine draws them. Pages are rendered in tiles on a background
// thread and only where they are in view; the window thread never waits for a page.
#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QThreadPool>
#include <atomic>
#include <list>
#include <memory>
#include <vector>

#include "Client/previewer/core/PageColumn.h"

namespace Poppler {
class Document;
}

namespace qv::preview {

class PopplerView final : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit PopplerView(QWidget* parent = nullptr);
    ~PopplerView() override;

    // Shows an opened, unlocked document (null: none) at the zoom, from its top. The
    // page sizes are read here; from then on only the background renderer uses it.
    void setDocument(std::shared_ptr<Poppler::Document> document, int zoomPercent);
    void setZoom(int percent);
    int zoom() const { return zoom_; }
    int pageCount() const { return static_cast<int>(sizes_.size()); }
    // The page rectangles in document pixels.
    const PageColumn& column() const { return column_; }
    // True while a tile the view asked for has not come back.
    bool rendering() const { return !pending_.isEmpty(); }
    // What the rendered tiles kept for redrawing weigh.
    qint64 cachedBytes() const { return cacheBytes_; }

  signals:
    // A tile came back and the view was asked to repaint.
    void tileArrived();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    struct Key {
        int page;
        int left;
        int top;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& k, size_t seed) noexcept {
        return qHashMulti(seed, k.page, k.left, k.top);
    }

    void relayout();
    void invalidate();
    void request(const Tile& tile, const Key& key);
    void arrived(quint64 generation, Key key, QImage image);
    void evict();

    std::shared_ptr<Poppler::Document> document_;
    std::vector<PointSize> sizes_;
    int zoom_ = 100;
    double pixelsPerPoint_ = 96.0 / 72.0;
    PageColumn column_;
    quint64 generation_ = 0;
    // The generation still wanted; a render of an older one stops early.
    std::shared_ptr<std::atomic<quint64>> wanted_;
    QHash<Key, QImage> cache_;
    std::list<Key> used_;  // least recently drawn first
    qint64 cacheBytes_ = 0;
    QSet<Key> pending_;
    QSet<Key> inView_;
    QThreadPool renderer_;
};

}  // namespace qv::preview
