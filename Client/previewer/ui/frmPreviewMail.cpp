// frmPreview: the email and save commands over their window-free rules.
#include <QGuiApplication>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/previewer/ui/MailSave.h"
#include "Client/previewer/ui/ToolBars.h"
#include "Client/previewer/ui/frmPreview.h"
#include "platform/qt/MessageBoxMessages.h"

namespace qv::preview {

namespace {

// What the email command does to the previewer.
class PreviewEmailWindow final : public EmailWindow {
  public:
    PreviewEmailWindow(frmPreview& w, ToolBars& tools, bool& topmostOnReturn)
        : w_(w), tools_(tools), topmostOnReturn_(topmostOnReturn) {}
    void SetBusyCursor(bool on) override {
        if (on) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    void LeaveTopLayer() override { w_.MakeTopmost(false); }
    void PutBack(bool alwaysOnTop, bool mailWindowUp) override {
        if (mailWindowUp) {
            // The mail client's message window is up now and stays up after the
            // hand-over: the previewer must not cover it. It goes back on top when the
            // user returns to it.
            topmostOnReturn_ = alwaysOnTop;
            return;
        }
        if (alwaysOnTop) {
            w_.MakeTopmost(true);
        } else if (w_.isVisible()) {
            w_.raise();
        }
    }
    void SetEmailToolsEnabled(bool on) override {
        tools_.setToolEnabled(QStringLiteral("ID_BtnSendEmail"), on);
        tools_.setToolEnabled(QStringLiteral("ID_SendMail"), on);
    }

  private:
    frmPreview& w_;
    ToolBars& tools_;
    bool& topmostOnReturn_;
};

}  // namespace

UserMessages& frmPreview::messages() {
    if (services_.messages != nullptr) {
        return *services_.messages;
    }
    if (!ownMessages_) {
        ownMessages_ = std::make_unique<qv::qt::MessageBoxMessages>();
    }
    return *ownMessages_;
}

void frmPreview::EmailTo() {
    MailClient* client = services_.mail;
    if (client == nullptr) {
        if (!ownMail_) {
            ownMail_ = std::make_unique<DesktopMailClient>();
        }
        client = ownMail_.get();
    }
    PreviewEmailWindow window(*this, *toolBars_, topmostOnReturn_);
    MailCommand command({&settings_, &state_, &messages(), client, &window});
    command.EmailTo(Jobs());
}

void frmPreview::DoSave() {
    SaveDialog* dialog = services_.saveDialog;
    if (dialog == nullptr) {
        if (!ownSaveDialog_) {
            ownSaveDialog_ = std::make_unique<QtSaveDialog>(this);
        }
        dialog = ownSaveDialog_.get();
    }
    SaveCommand command({&settings_, &messages(), dialog, DocumentsFolder});
    command.DoSave(Jobs(), CurrentRow());
}

}  // namespace qv::preview
