#pragma once
// The Qt and desktop halves of the previewer's email and save commands: the save
// dialog, the user's mail client through the desktop, and what the email command
// does to the window.
#include <QPointer>
#include <functional>

#include "Client/previewer/core/Email.h"
#include "Client/previewer/core/Save.h"

class QWidget;

namespace qv::preview {

class frmPreview;

// The "Save As" dialog: a Qt file dialog owned by the previewer, asking before it
// replaces a file.
class QtSaveDialog final : public SaveDialog {
  public:
    explicit QtSaveDialog(QWidget* owner) : owner_(owner) {}
    std::string Choose(const SaveRequest& request) override;
    bool ConfirmReplace(const std::string& path) override;

  private:
    QPointer<QWidget> owner_;
};

// The user's mail client: the desktop portal when one answers, else xdg-email.
class DesktopMailClient final : public MailClient {
  public:
    bool Compose(const std::vector<MailAttachment>& files, std::string& error) override;
};

// The user's documents folder as the desktop names it (XDG user dirs).
std::string DocumentsFolder();

}  // namespace qv::preview
