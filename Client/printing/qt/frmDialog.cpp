/*
 * Implements the progress form as a modeless Qt dialog with a status label and a Cancel button.
 * Cancel sets a flag that the print loop polls through Canceled. showForm clears a stale cancel
 * only when the form was not already loaded. unloadForm hides the form and resets both flags, so
 * each control print starts uncancelled.
 */
#include "Client/printing/qt/frmDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Client/core/ProgressLog.h"

namespace qv::printing {

frmDialog::frmDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmDialog"));
    setWindowTitle(QStringLiteral("Quorvex"));
    setModal(false);
    lblStatus_ = new QLabel(this);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setMinimumWidth(280);
    cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus_);
    layout->addWidget(cmdCancel_, 0, Qt::AlignHCenter);
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmDialog::setOwner(QWidget* owner) {
    // Reparents only while the form is not loaded. The current window flags are kept so it stays a
    // dialog window.
    if (!loaded_)
        setParent(owner, windowFlags());
}

void frmDialog::showForm() {
    if (!loaded_)
        cancelled_ = false;  // a freshly loaded form is not cancelled
    loaded_ = true;
    // Setting a window flag can hide a visible widget, so show() comes after the hint.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
}

void frmDialog::setStatus(const std::string& text) {
    lblStatus_->setText(QString::fromStdString(text));
    // repaint paints at once, so the new text appears even while the caller does not return to the
    // event loop.
    repaint();
}

void frmDialog::cmdCancel_Click() {
    Trace("frmDialog.Canceled -- true");
    cancelled_ = true;
}

// Only reads the flag; it stays set until unloadForm or the next fresh showForm.
bool frmDialog::Canceled() {
    Trace("frmDialog.Canceled -- m_cancel");
    return cancelled_;
}

void frmDialog::unloadForm() {
    hide();
    loaded_ = false;
    cancelled_ = false;
}

}  // namespace qv::printing
