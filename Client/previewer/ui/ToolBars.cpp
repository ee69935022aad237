#include "Client/previewer/ui/ToolBars.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <vector>

#include "Client/resources/Icons.h"

namespace qv::preview {

namespace {
// The toolbar row, in groups.
const char* const kButtonRow[] = {"ID_BtnPrint",  "ID_BtnSendEmail", "ID_BtnSave",     nullptr,
                                  "ID_BtnZoomIn", "ID_BtnZoomOut",   nullptr,          "ID_BtnDelete",
                                  nullptr,        "ID_BtnHelp",      "ID_BtnFeedback", nullptr,
                                  "ID_BtnExit"};

// The entries of each menu as the user sees them, in groups (nullptr: a separator):
// the commands on documents first, exit last in the File menu, about last in Help.
struct MenuRow {
    const char* header;
    std::vector<const char*> entries;
};
const MenuRow kMenuRows[] = {
    {"ID_File",
     {"ID_Print", "ID_SendMail", "ID_Save", nullptr, "ID_DeleteCurrentDocument", nullptr, "ID_Exit"}},
    {"ID_View", {"ID_ZoomIn", "ID_ZoomOut", nullptr, "ID_AlwaysOnTop"}},
    {"ID_Help", {"ID_QuorvexClientHelp", "ID_ProvideFeedback", nullptr, "ID_AboutQuorvex"}},
};
}  // namespace

ToolBars::ToolBars(QMainWindow* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("SSToolBars"));
    toolBar_ = new QToolBar(window);
    toolBar_->setObjectName(QStringLiteral("ToolBar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolBar_->toggleViewAction()->setVisible(false);
    window->addToolBar(Qt::TopToolBarArea, toolBar_);

    for (const char* id : kButtonRow) {
        if (id == nullptr) {
            toolBar_->addSeparator();
            continue;
        }
        toolBar_->addAction(makeAction(*FindTool(id), toolBar_));
    }

    // The menu band "Menu".
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("Menu"));
    for (const MenuRow& row : kMenuRows) {
        QMenu* menu = bar->addMenu(QString());
        menu->setObjectName(QString::fromLatin1(row.header));
        QAction* headerAction = menu->menuAction();
        headerAction->setObjectName(menu->objectName());
        tools_.insert(menu->objectName(), headerAction);
        for (const char* entry : row.entries) {
            if (entry == nullptr) {
                menu->addSeparator();
            } else {
                menu->addAction(makeAction(*FindTool(entry), menu));
            }
        }
    }
    // "ID_Document" and "ID_Delete" are headers that hold nothing: they exist as tools
    // but are not shown as empty menus.
    for (const char* id : {"ID_Document", "ID_Delete"}) {
        QMenu* menu = bar->addMenu(QString());
        menu->setObjectName(QString::fromLatin1(id));
        menu->menuAction()->setObjectName(menu->objectName());
        menu->menuAction()->setVisible(false);
        tools_.insert(menu->objectName(), menu->menuAction());
    }
}

QAction* ToolBars::makeAction(const ToolDef& def, QObject* owner) {
    const QString id = QString::fromUtf8(def.id.data(), static_cast<int>(def.id.size()));
    auto* action = new QAction(owner);
    action->setObjectName(id);
    action->setCheckable(def.checkable);
    // Menu entries never show a status tip of their own: only buttons have descriptions.
    connect(action, &QAction::triggered, this, [this, id] { emit toolClicked(id); });
    tools_.insert(id, action);
    return action;
}

QAction* ToolBars::tool(const QString& id) const {
    return tools_.value(id, nullptr);
}

void ToolBars::LoadLabel(const StringLoader& load) {
    for (const auto& def : ToolTable()) {
        QAction* action = tool(QString::fromUtf8(def.id.data(), static_cast<int>(def.id.size())));
        if (action == nullptr) {
            continue;
        }
        const ToolLabels labels = LabelsFor(def, load);
        if (def.kind == ToolKind::Button) {
            // The tooltip shows the text as the string table holds it, periods included,
            // but without the accelerator mark: a tooltip has no accelerator to underline.
            const QString shown = QString::fromStdString(StatusText(labels.tooltip));
            action->setText(shown);
            action->setToolTip(shown);
            action->setStatusTip(QString::fromStdString(labels.tooltip));  // the description
        } else {
            action->setText(QString::fromStdString(labels.caption));
        }
    }
}

void ToolBars::LoadIcons() {
    for (const auto& def : ToolTable()) {
        if (def.iconId == 0) {
            continue;
        }
        const QIcon icon = qv::res::loadIcon(def.iconId);
        QAction* action = tool(QString::fromUtf8(def.id.data(), static_cast<int>(def.id.size())));
        if (!icon.isNull() && action != nullptr) {
            action->setIcon(icon);
        }
    }
}

void ToolBars::setEnabled(bool on) {
    toolBar_->setEnabled(on);
    window_->menuBar()->setEnabled(on);
}

bool ToolBars::isEnabled() const {
    return toolBar_->isEnabled();
}

void ToolBars::setToolEnabled(const QString& id, bool on) {
    if (QAction* a = tool(id)) {
        a->setEnabled(on);
    }
}

}  // namespace qv::preview
