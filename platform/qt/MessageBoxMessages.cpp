/*
 * Shows a non-modal box with the mapped icon over an owner window, so the box is centred on that
 * window; the box then deletes itself when closed.
 */
#include "platform/qt/MessageBoxMessages.h"

#include <QApplication>
#include <QMessageBox>

namespace qv::qt {

void MessageBoxMessages::show(const std::string& text, MessageIcon icon) {
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
        case MessageIcon::Critical:
            qicon = QMessageBox::Critical;
            break;
        case MessageIcon::Question:
            qicon = QMessageBox::Question;
            break;
        case MessageIcon::Exclamation:
            qicon = QMessageBox::Warning;
            break;
        case MessageIcon::Information:
            qicon = QMessageBox::Information;
            break;
        case MessageIcon::None:
            break;
    }
    // The box opens over the window it belongs to (the one in use, else the program's
    // visible window), not in the middle of the screen.
    QWidget* owner = QApplication::activeWindow();
    // An active message box is not taken as owner, since the new box, as its child, would be
    // deleted along with it. The fallback is the first visible top-level window that is neither a
    // message box, a tooltip nor a popup; with none, owner stays null and the box opens
    // unparented.
    if (owner == nullptr || qobject_cast<QMessageBox*>(owner) != nullptr) {
        owner = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->isWindow() && qobject_cast<QMessageBox*>(w) == nullptr &&
                !(w->windowFlags() & Qt::ToolTip) && w->windowType() != Qt::Popup) {
                owner = w;
                break;
            }
        }
    }
    auto* box = new QMessageBox(qicon, QStringLiteral("Quorvex"), QString::fromStdString(text), QMessageBox::Ok,
                                owner);
    // No pointer to the box is kept, so it frees itself once closed; show returns at once, unlike
    // exec.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}

}  // namespace qv::qt
