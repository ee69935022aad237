#include "Client/printing/qt/QtWindowSystem.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace qv::printing {

namespace {
QWidget* widgetOf(WindowId id) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (reinterpret_cast<WindowId>(w) == id)
            return w;
    }
    return nullptr;
}
}  // namespace

WindowId QtWindowSystem::findPrintDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && qobject_cast<QDialog*>(w) && w->windowTitle() == QStringLiteral("Print")) {
            return reinterpret_cast<WindowId>(w);
        }
    }
    return 0;
}

WindowId QtWindowSystem::foregroundWindow() {
    return reinterpret_cast<WindowId>(QApplication::activeWindow());
}

bool QtWindowSystem::isWithin(WindowId window, WindowId ancestor) {
    for (QWidget* w = widgetOf(window); w; w = w->parentWidget()) {
        if (reinterpret_cast<WindowId>(w) == ancestor)
            return true;
    }
    return false;
}

void QtWindowSystem::makeTopmost(WindowId window, bool activate) {
    QWidget* w = widgetOf(window);
    if (!w)
        return;
    // Changing the flags of a shown dialog would hide it and end its modal loop, so
    // the dialog is raised above the others instead.
    w->raise();
    if (activate)
        w->activateWindow();
}

}  // namespace qv::printing
