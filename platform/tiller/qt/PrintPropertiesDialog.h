#pragma once
// The printer-property library's "Print" dialog: the CUPS printers, copies, collation,
// two-sided printing, orientation, paper size and source, colour.
#include <QDialog>

#include "platform/tiller/Tiller.h"
#include "platform/tiller/qt/DialogTexts.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace qv::tiller {

class PrintPropertiesDialog final : public QDialog {
    Q_OBJECT
  public:
    // The item role of the paper and source lists that holds the CUPS keyword of a choice.
    static constexpr int kKeywordRole = Qt::UserRole + 1;
    PrintPropertiesDialog(const DialogRequest& request, QWidget* parent = nullptr);
    // The choices as DEVMODE fields and the chosen printer.
    DialogOutcome outcome() const;

  private:
    void loadPrinter(const std::string& name, const DevMode& wanted);
    QComboBox* printer_;
    QSpinBox* copies_;
    QCheckBox* collate_;
    QComboBox* sides_;
    QComboBox* orientation_;
    QComboBox* paper_;
    QComboBox* source_;
    QComboBox* color_;
    DevMode initial_;
    const DialogTexts& texts_;
    int customLength_ = 0, customWidth_ = 0;  // the job's custom size in tenths of a millimetre
};

// Shows the dialog for the request, modal, owned by the request's window and kept in
// front of other windows until the user closes it; what they chose.
DialogOutcome runPrintDialog(const DialogRequest& request);
// Makes setDevPropWDlg show this dialog (runPrintDialog).
void installQtPrintDialog();

}  // namespace qv::tiller
