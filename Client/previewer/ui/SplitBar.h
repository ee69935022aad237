#pragma once
// The splitter's grab area (imgSplit): reports a drag by the pointer's x relative
// to itself, in pixels.
#include <QWidget>

namespace qv::preview {

class SplitBar final : public QWidget {
    Q_OBJECT
  public:
    explicit SplitBar(QWidget* parent);
    bool dragging() const { return dragging_; }

  signals:
    void dragMoved(int x);
    void dragEnded(int x);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool dragging_ = false;
};

}  // namespace qv::preview
