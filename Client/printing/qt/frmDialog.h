/*
 * Declares the progress form as both a QDialog and the ProgressForm the print loop talks to. The
 * loop sees only the interface, while the lblStatus and cmdCancel accessors expose the child
 * widgets.
 */
#pragma once
// The small progress form of a control print: "Printing Copy 3 of 3 ..." and Cancel.
#include <QDialog>

#include "Client/printing/PrintLoop.h"

class QLabel;
class QPushButton;

namespace qv::printing {

class frmDialog final : public QDialog, public ProgressForm {
    Q_OBJECT
  public:
    explicit frmDialog(QWidget* owner = nullptr);
    void showForm() override;
    void setStatus(const std::string& text) override;
    bool Canceled() override;
    bool loaded() const override { return loaded_; }
    void unloadForm() override;
    QLabel* lblStatus() const { return lblStatus_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    void setOwner(QWidget* owner);

  private:
    void cmdCancel_Click();
    // Both widgets are created as children of the dialog, so Qt deletes them with it.
    QLabel* lblStatus_;
    QPushButton* cmdCancel_;
    bool cancelled_ = false;
    bool loaded_ = false;
};

}  // namespace qv::printing
