/*
 * Tracks a left-button drag on the grab area and reports the pointer's x while it moves and when
 * it is released.
 */
#include "Client/previewer/ui/SplitBar.h"

#include <QMouseEvent>

namespace qv::preview {

SplitBar::SplitBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imgSplit"));
    setCursor(Qt::SplitHCursor);
}

void SplitBar::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag, but releasing any button ends one.
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
    }
}

void SplitBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        // Relative to this bar and truncated to whole pixels; it goes negative once the pointer
        // passes the left edge.
        emit dragMoved(static_cast<int>(event->position().x()));
    }
}

void SplitBar::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_) {
        dragging_ = false;
        emit dragEnded(static_cast<int>(event->position().x()));
    }
}

}  // namespace qv::preview
