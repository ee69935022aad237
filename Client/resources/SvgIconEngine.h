#pragma once
// An icon engine that draws one SVG file at whatever size is asked for, so the
// icons do not depend on an image-format plugin being installed.
#include <QIconEngine>
#include <QString>
#include <QSvgRenderer>

namespace qv::res {

class SvgIconEngine final : public QIconEngine {
  public:
    explicit SvgIconEngine(const QString& path);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override;

    // The SVG drawn into a transparent image of that size; greyed and faded in
    // disabled mode.
    QImage render(const QSize& size, QIcon::Mode mode) const;

  private:
    QString path_;
    mutable QSvgRenderer renderer_;
};

}  // namespace qv::res
