/*
 * Carries the Qt and desktop sides of the save and email commands. QtSaveDialog asks for a target
 * path through a Qt file dialog and confirms replacing a file. DesktopMailClient hands the
 * attachment paths to the desktop mail composer. DocumentsFolder reports the writable documents
 * location.
 */
#include "Client/previewer/ui/MailSave.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

#include "Client/core/ProgressLog.h"
#include "platform/desktop/Mail.h"

namespace qv::preview {

// The result is an empty string when the dialog is cancelled or returns no file, so callers must
// treat empty as no save.
std::string QtSaveDialog::Choose(const SaveRequest& request) {
    QFileDialog dialog(owner_, QString::fromStdString(request.title),
                       QString::fromStdString(request.initialFolder), QString::fromStdString(request.filter));
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(QString::fromStdString(request.defaultName));
    // The overwrite question is the dialog's own (on by default); ".pdf" is added by
    // the command, not by the dialog.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return "";
    }
    return dialog.selectedFiles().first().toStdString();
}

// The default button is No, so only an explicit Yes returns true.
bool QtSaveDialog::ConfirmReplace(const std::string& path) {
    const QString name = QString::fromStdString(path);
    return QMessageBox::question(owner_, QStringLiteral("Save As"),
                                 QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(name),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Only the attachments' paths are passed on. error is always overwritten with the desktop result's
// text, even on success, and the result says whether the composer took the files.
bool DesktopMailClient::Compose(const std::vector<MailAttachment>& files, std::string& error) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const MailAttachment& f : files) {
        paths.push_back(f.path);
    }
    const qv::desktop::MailResult r = qv::desktop::composeEmail(paths);
    Trace("frmMail.SendMail -- through " + r.via);
    error = r.error;
    return r.handedOver;
}

// Empty when Qt cannot determine a documents location.
std::string DocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

}  // namespace qv::preview
