#pragma once
// The tray icon's pop-up menu: the items of the control array mconfig by index
// (2 Settings, 3 -, 4 Help Topics, 5 About, 6 -, 10 Exit, 11 and 12 hidden).
#include <QMenu>
#include <functional>
#include <map>

class QAction;

namespace qv::app {

class TrayMenu final : public QMenu {
  public:
    // onClick receives the index of the chosen item.
    explicit TrayMenu(std::function<void(int)> onClick, QWidget* parent = nullptr);

    // The captions of the string table (Settings 129, Help Topics 180, About 103
    // without "-", Exit 123).
    void SetCaptions();
    void SetEnabled(int index, bool enabled);
    QAction* item(int index) const;

  private:
    std::map<int, QAction*> items_;
};

}  // namespace qv::app
