/*
 * Opens the options dialog on demand and tracks it with a QPointer, which becomes null once the
 * self-deleting dialog is gone. Open either raises the live dialog or builds a new one. A new
 * dialog gets the stored dependencies, then the onCreated hook, then Form_Load, and only then is
 * it shown.
 */
#include "Client/options/ui/OptionsOpener.h"

#include "Client/core/AppState.h"
#include "Client/core/ProgressLog.h"
#include "Client/options/ui/frmOptDlg.h"

namespace qv::options {

OptionsOpener::OptionsOpener(OptDlgLogic::Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
    if (deps_.chosenSpoolPath == nullptr) {
        deps_.chosenSpoolPath = &chosenSpoolPath_;
    }
}

OptionsOpener::~OptionsOpener() {
    delete dialog_.data();
}

void OptionsOpener::Open() {
    if (dialog_) {
        Trace("frmOptDlg -- already open: brought to the front");
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto* dlg = new frmOptDlg(deps_);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // Kept in front of other windows, as the tray's other forms are.
    dlg->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog_ = dlg;
    AppState* state = deps_.state;
    // Both signals clear the flag, because a dialog can finish without being destroyed yet.
    connect(dlg, &QObject::destroyed, this, [state] { state->optionsVisible = false; });
    connect(dlg, &QDialog::finished, this, [state] { state->optionsVisible = false; });
    if (onCreated_) {
        onCreated_(*dlg);
    }
    dlg->Form_Load();
    state->optionsVisible = true;
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
}

}  // namespace qv::options
