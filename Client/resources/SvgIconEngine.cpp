/*
 * Draws one SVG file as an icon at any requested size. render paints it into a transparent
 * premultiplied image, and in disabled mode turns each pixel grey at half its alpha. paint and
 * pixmap both go through render. clone builds a new engine from the stored path, so the copy loads
 * its own renderer. A file that fails to load gives a null icon that lists no sizes.
 */
#include "Client/resources/SvgIconEngine.h"

#include <QPainter>
#include <QPixmap>

namespace qv::res {

SvgIconEngine::SvgIconEngine(const QString& path) : path_(path), renderer_(path) {}

QImage SvgIconEngine::render(const QSize& size, QIcon::Mode mode) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An unreadable file still yields the transparent image of the asked size instead of failing.
    if (!renderer_.isValid() || size.isEmpty()) {
        return image;
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer_.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    if (mode == QIcon::Disabled) {
        // Greying works on straight ARGB because premultiplied channels are already scaled by
        // alpha; alpha is then halved, e.g. 200 becomes 100.
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grey = qGray(line[x]);
                line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
            }
        }
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return image;
}

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State /*state*/) {
    // Renders in device pixels: a 16x16 rect on a ratio-2 device gets a 32x32 image, tagged with
    // the ratio so it still covers 16x16 logical units.
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    QImage image = render(rect.size() * ratio, mode);
    image.setDevicePixelRatio(ratio);
    painter->drawImage(rect, image);
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) {
    return QPixmap::fromImage(render(size, mode));
}

QIconEngine* SvgIconEngine::clone() const {
    return new SvgIconEngine(path_);
}

QString SvgIconEngine::key() const {
    return QStringLiteral("qv::res::SvgIconEngine");
}

QList<QSize> SvgIconEngine::availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) {
    if (!renderer_.isValid()) {
        return {};
    }
    // A fixed list of sizes; any other size renders as well, because the SVG scales.
    return {QSize(16, 16), QSize(24, 24),   QSize(32, 32),  QSize(48, 48),
            QSize(64, 64), QSize(128, 128), QSize(256, 256)};
}

bool SvgIconEngine::isNull() {
    return !renderer_.isValid();
}

}  // namespace qv::res
