#pragma once
// Opens the options dialog from the tray (menu "Settings", double click): one dialog
// at a time; a second request brings the open one to the front. While the dialog is
// open the spool watcher leaves new jobs waiting (AppState::optionsVisible).
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

#include "Client/options/core/OptDlgLogic.h"
#include "Client/options/ui/frmOptDlg.h"

namespace qv::options {


class OptionsOpener final : public QObject {
  public:
    // deps are given to every dialog it opens; chosenSpoolPath is kept here when unset.
    explicit OptionsOpener(OptDlgLogic::Dependencies deps, QObject* parent = nullptr);
    ~OptionsOpener() override;

    // Called for each new dialog before it loads (tests set the folder chooser here).
    void setOnCreated(std::function<void(frmOptDlg&)> f) { onCreated_ = std::move(f); }

    void Open();
    frmOptDlg* dialog() const { return dialog_.data(); }

  private:
    OptDlgLogic::Dependencies deps_;
    std::string chosenSpoolPath_;
    QPointer<frmOptDlg> dialog_;
    std::function<void(frmOptDlg&)> onCreated_;
};

}  // namespace qv::options
