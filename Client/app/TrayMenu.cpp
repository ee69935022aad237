/*
 * Builds the tray pop-up menu from a fixed table of indexed items, keeps each item's action under
 * its index, and reports a chosen item's index through the callback. SetCaptions later replaces
 * the built-in captions with string-table text, and SetEnabled reaches items by the same index.
 */
#include "Client/app/TrayMenu.h"

#include <QAction>

#include "Client/resources/StringTable.h"

namespace qv::app {

TrayMenu::TrayMenu(std::function<void(int)> onClick, QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("Menu"));
    setTitle(QStringLiteral("Menu"));
    struct Design {
        int index;
        const char* caption;
        bool visible;
    };
    const Design design[] = {{2, "&Settings", true}, {3, "-", true},       {4, "&Help Topics", true},
                             {5, "&About", true},    {6, "-", true},       {10, "&Exit", true},
                             {11, "-", false},       {12, "&About", false}};
    for (const Design& d : design) {
        QAction* action = nullptr;
        // A "-" caption makes a separator, which gets no click handler.
        if (QString(d.caption) == QStringLiteral("-")) {
            action = addSeparator();
        } else {
            action = addAction(QString::fromUtf8(d.caption));
            int index = d.index;
            // The index is copied into the lambda, so each action reports its own item.
            connect(action, &QAction::triggered, this, [onClick, index] { onClick(index); });
        }
        action->setVisible(d.visible);
        items_[d.index] = action;
    }
}

void TrayMenu::SetCaptions() {
    auto text = [](int id) { return QString::fromStdString(qv::res::loadString(id)); };
    items_[2]->setText(text(129));
    items_[4]->setText(text(180));
    items_[5]->setText(text(103).remove(QLatin1Char('-')));
    items_[10]->setText(text(123));
}

void TrayMenu::SetEnabled(int index, bool enabled) {
    // An index that is not in the table is ignored.
    if (QAction* a = item(index)) {
        a->setEnabled(enabled);
    }
}

QAction* TrayMenu::item(int index) const {
    auto it = items_.find(index);
    return it == items_.end() ? nullptr : it->second;
}

}  // namespace qv::app
