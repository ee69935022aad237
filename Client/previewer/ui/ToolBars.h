#pragma once
// The toolbar row and the menu bar of the previewer (SSToolBars): every tool is a
// QAction named by its identifier; a click on any of them arrives as toolClicked(id).
#include <QHash>
#include <QObject>
#include <QString>

#include "Client/previewer/core/Commands.h"

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

namespace qv::preview {

class ToolBars final : public QObject {
    Q_OBJECT
  public:
    explicit ToolBars(QMainWindow* window);

    // The tool of an identifier (a button, a menu entry or a menu header); null when unknown.
    QAction* tool(const QString& id) const;
    // Sets captions, tooltips and descriptions from the string table.
    void LoadLabel(const StringLoader& load);
    // Gives every tool with an icon id its icon; a missing icon leaves the tool as it is.
    void LoadIcons();
    // Disables or enables the whole control (while a document loads).
    void setEnabled(bool on);
    bool isEnabled() const;
    void setToolEnabled(const QString& id, bool on);
    QToolBar* toolBar() const { return toolBar_; }

  signals:
    void toolClicked(const QString& id);

  private:
    QAction* makeAction(const ToolDef& def, QObject* owner);
    QMainWindow* window_;
    QToolBar* toolBar_ = nullptr;
    QHash<QString, QAction*> tools_;
};

}  // namespace qv::preview
