/*
 * Builds and runs the modal Print dialog, which shows a job's DEVMODE settings for one printer and
 * hands the user's choices back as a DialogOutcome. The constructor lays out the widgets and fills
 * the parts that do not depend on the printer from the request's initial settings. loadPrinter
 * then fills the sides, paper, source and colour lists from that printer's choices, and it runs
 * again whenever another printer is picked, carrying over what is chosen at that moment. Every
 * list item holds the DEVMODE code of its choice as item data, and outcome() reads those codes
 * back. runPrintDialog drives one dialog from start to finish, and installQtPrintDialog registers
 * it through setPrintDialog.
 */
#include "platform/tiller/qt/PrintPropertiesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/system/Language.h"

namespace qv::tiller {

namespace {

// When the value is not in the list, the current item stays as it is. On a list just refilled
// after clear(), that is the first item added, because QComboBox selects index 0 when an empty
// list gets its first item.
void selectData(QComboBox* box, const QVariant& value) {
    int i = box->findData(value);
    if (i >= 0)
        box->setCurrentIndex(i);
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// loadPrinter passes only keywords with a duplex code, so the raw keyword is shown only for a
// sides value that has a code but no text here.
QString sidesLabel(const DialogTexts& t, const std::string& s) {
    if (s == "one-sided")
        return q(t.sidesOff);
    if (s == "two-sided-long-edge")
        return q(t.sidesLongEdge);
    if (s == "two-sided-short-edge")
        return q(t.sidesShortEdge);
    return q(s);
}

// Adds a choice shown by its label, with the keyword it stands for underneath (its
// tip, and the role kKeywordRole).
void addChoice(QComboBox* box, const std::map<std::string, std::string>& labels, const std::string& keyword,
               int code) {
    // The driver's label is used when there is one. Otherwise the CUPS keyword itself is shown.
    const auto it = labels.find(keyword);
    const QString key = QString::fromStdString(keyword);
    // The item data is the DEVMODE code that outcome() returns. The keyword goes under
    // kKeywordRole and the tooltip, and the tests read it back from both roles.
    box->addItem(it == labels.end() ? key : QString::fromStdString(it->second), code);
    const int i = box->count() - 1;
    box->setItemData(i, key, PrintPropertiesDialog::kKeywordRole);
    box->setItemData(i, key, Qt::ToolTipRole);
}

}  // namespace

// The texts are picked once, from the language of the environment at construction. A dialog
// therefore keeps one language even if LANG changes later.
PrintPropertiesDialog::PrintPropertiesDialog(const DialogRequest& request, QWidget* parent)
    : QDialog(parent), initial_(request.initial), texts_(dialogTexts(qv::sys::languageFromEnvironment())) {
    const DialogTexts& t = texts_;
    setWindowTitle(q(t.title));
    setObjectName(QStringLiteral("tillerPrintDialog"));
    auto* form = new QFormLayout;
    printer_ = new QComboBox(this);
    printer_->setObjectName(QStringLiteral("cboPrinter"));
    // The printer name is both the text and the data, and outcome() and the reload lambda read the
    // data.
    for (const auto& p : request.printers)
        printer_->addItem(QString::fromStdString(p), QString::fromStdString(p));
    copies_ = new QSpinBox(this);
    copies_->setObjectName(QStringLiteral("spnCopies"));
    // Values above 9999 from the job are cut to 9999 by the spin box. Values below 1 are raised to
    // 1 further down.
    copies_->setRange(1, 9999);
    collate_ = new QCheckBox(q(t.collate), this);
    collate_->setObjectName(QStringLiteral("chkCollate"));
    sides_ = new QComboBox(this);
    sides_->setObjectName(QStringLiteral("cboSides"));
    orientation_ = new QComboBox(this);
    orientation_->setObjectName(QStringLiteral("cboOrientation"));
    // The data values are the DEVMODE orientation codes: 1 for portrait and 2 for landscape.
    orientation_->addItem(q(t.portrait), 1);
    orientation_->addItem(q(t.landscape), 2);
    paper_ = new QComboBox(this);
    paper_->setObjectName(QStringLiteral("cboPaper"));
    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("cboSource"));
    color_ = new QComboBox(this);
    color_->setObjectName(QStringLiteral("cboColor"));
    form->addRow(q(t.printer), printer_);
    form->addRow(q(t.copies), copies_);
    // The checkbox carries its own text, so its row has an empty label.
    form->addRow(QString(), collate_);
    form->addRow(q(t.twoSided), sides_);
    form->addRow(q(t.orientation), orientation_);
    form->addRow(q(t.paperSize), paper_);
    form->addRow(q(t.paperSource), source_);
    form->addRow(q(t.colour), color_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    buttons->button(QDialogButtonBox::Ok)->setText(q(t.ok));
    buttons->button(QDialogButtonBox::Cancel)->setText(q(t.cancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // If the requested printer is not in the list, the first printer stays selected. The lists are
    // still loaded for the requested name, though.
    selectData(printer_, QString::fromStdString(request.printer));
    // An absent copy count becomes 1, and so does 0 or a negative one. For example, copies = 0
    // gives max(1, 0) = 1.
    copies_->setValue(std::max(1, initial_.copies.value_or(1)));
    // An absent collate value counts as on. Only an explicit 1 ticks the box, so 0 or 2 leaves it
    // clear.
    collate_->setChecked(initial_.collate.value_or(1) == 1);
    // Any orientation other than 2, including an absent one, shows as portrait.
    selectData(orientation_, initial_.orientation.value_or(1) == 2 ? 2 : 1);
    // This runs before the connect below, so filling the printer list and selecting a printer
    // never reach loadPrinter. The handler would otherwise run while the other combo boxes are
    // still unset.
    loadPrinter(request.printer, initial_);
    // The new printer's lists are loaded with what is chosen at that moment. Choices the new
    // printer also offers stay selected, and the others fall back to that printer's defaults or to
    // the first item.
    connect(printer_, &QComboBox::currentIndexChanged, this,
            [this] { loadPrinter(printer_->currentData().toString().toStdString(), outcome().chosen); });
}

void PrintPropertiesDialog::loadPrinter(const std::string& name, const DevMode& wanted) {
    // Every list below is cleared and rebuilt from this printer's choices. Nothing from the
    // previous printer's items survives except what `wanted` carries.
    PrinterChoices c = printers().choices(name);
    sides_->clear();
    // A printer that names no sides is offered one-sided printing only.
    std::vector<std::string> sides = c.sides.empty() ? std::vector<std::string>{"one-sided"} : c.sides;
    for (const auto& s : sides) {
        // Keywords without a duplex code (sidesToDuplex gives 0) are not offered.
        if (int d = sidesToDuplex(s))
            sides_->addItem(sidesLabel(texts_, s), d);
    }
    // If neither the job's duplex nor the printer's default is in the list, the first item stays
    // selected.
    selectData(sides_, wanted.duplex.value_or(sidesToDuplex(c.defaultSides)));
    paper_->clear();
    for (const auto& m : c.media) {
        // When several media keywords map to the same paper code, only the first is added. This
        // keeps findData, and so the selection, unambiguous.
        if (int code = mediaToPaperSize(m); code && paper_->findData(code) < 0)
            addChoice(paper_, c.mediaLabels, m, code);
    }
    // A paper size the job asks for is added even when this printer does not list it, as long as
    // it has a media name. Confirming the dialog then keeps the job's paper. For example, code 9
    // on a printer without A4 still gets an A4 item.
    if (wanted.paperSize && paper_->findData(*wanted.paperSize) < 0 &&
        !paperSizeToMedia(*wanted.paperSize).empty()) {
        addChoice(paper_, c.mediaLabels, paperSizeToMedia(*wanted.paperSize), *wanted.paperSize);
    }
    // A custom size of the job (length and width without a known paper code) stays
    // choosable, so confirming the dialog does not change the paper.
    const bool custom = wanted.paperLength.value_or(0) > 0 && wanted.paperWidth.value_or(0) > 0 &&
                        paperSizeToMedia(wanted.paperSize.value_or(0)).empty();
    // The custom item uses code 0, and outcome() turns code 0 back into this length and width. Its
    // label shows the size, for example custom_100x150mm for a width of 1000 and a length of 1500.
    if (custom) {
        customLength_ = *wanted.paperLength;
        customWidth_ = *wanted.paperWidth;
        paper_->addItem(q(texts_.custom + " " + customMedia(customWidth_, customLength_)), 0);
    }
    // A job with a custom size selects the custom item. Otherwise the job's code is selected, or,
    // without one, the code of the printer's default media.
    selectData(paper_, custom ? 0 : wanted.paperSize.value_or(mediaToPaperSize(c.defaultMedia)));
    // The printer's own sources without a standard bin code get codes from 256 on.
    source_->clear();
    // Code 0 stands for letting the printer pick the tray, and outcome() leaves defaultSource
    // unset for it.
    source_->addItem(q(texts_.printersChoice), 0);
    for (const auto& s : c.mediaSources) {
        // The whole source list is passed along because the codes of the printer's own trays
        // depend on each tray's place in that list. Sources that get code 0 are skipped.
        if (int bin = mediaSourceToBin(s, c.mediaSources))
            addChoice(source_, c.sourceLabels, s, bin);
    }
    if (wanted.defaultSource && source_->findData(*wanted.defaultSource) < 0 &&
        !binToMediaSource(*wanted.defaultSource).empty()) {
        addChoice(source_, c.sourceLabels, binToMediaSource(*wanted.defaultSource), *wanted.defaultSource);
    }
    // A job without a source selects the printer's choice.
    selectData(source_, wanted.defaultSource.value_or(0));
    color_->clear();
    // A printer that names no colour modes is offered both colour and black and white.
    bool hasMono = c.colorModes.empty(), hasColor = c.colorModes.empty();
    for (const auto& m : c.colorModes) {
        hasMono = hasMono || m == "monochrome";
        hasColor = hasColor || m == "color";
    }
    if (hasColor)
        color_->addItem(q(texts_.inColour), 2);
    if (hasMono)
        color_->addItem(q(texts_.blackAndWhite), 1);
    // The data values are the DEVMODE colour codes: 1 for monochrome and 2 for colour. Without a
    // job value, the printer's default picks between them, and any default other than monochrome
    // counts as colour.
    selectData(color_, wanted.color.value_or(c.defaultColorMode == "monochrome" ? 1 : 2));
}

// The constructor's printer-change handler also calls this while the dialog is still open, only to
// read the current choices. `accepted` means something only after exec() has returned.
DialogOutcome PrintPropertiesDialog::outcome() const {
    DialogOutcome out;
    out.accepted = result() == QDialog::Accepted;
    out.printer = printer_->currentData().toString().toStdString();
    DevMode& dm = out.chosen;
    dm.deviceName = out.printer;
    dm.copies = copies_->value();
    dm.collate = collate_->isChecked() ? 1 : 0;
    // An empty list has index -1, and the field is then left unset instead of being given a code.
    if (sides_->currentIndex() >= 0)
        dm.duplex = sides_->currentData().toInt();
    dm.orientation = orientation_->currentData().toInt();
    if (paper_->currentIndex() >= 0) {
        dm.paperSize = paper_->currentData().toInt();
        // Code 0 is the custom item added by loadPrinter, so the stored custom length and width go
        // with it.
        if (*dm.paperSize == 0) {
            dm.paperLength = customLength_;
            dm.paperWidth = customWidth_;
        }
    }
    // The printer's choice (0) leaves defaultSource unset.
    if (source_->currentData().toInt() > 0)
        dm.defaultSource = source_->currentData().toInt();
    if (color_->currentIndex() >= 0)
        dm.color = color_->currentData().toInt();
    // The dialog has no control for print quality, so the job's value is passed through unchanged.
    if (initial_.printQuality)
        dm.printQuality = initial_.printQuality;
    return out;
}

DialogOutcome runPrintDialog(const DialogRequest& request) {
    // The owner window is passed through as the Qt parent. That makes the dialog a transient of
    // that window, which is what the stay-on-top flag below relies on.
    PrintPropertiesDialog dialog(request, static_cast<QWidget*>(request.ownerWindow));
    // Kept in front by the window manager while it waits for the user: a transient of its
    // owner in the always-on-top layer. A raise alone is ignored by window managers for a
    // window that is not in the foreground, so a window put over it once kept it hidden.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // exec() blocks until OK or Cancel is pressed. result(), which outcome() reads, is set only by
    // then.
    dialog.exec();
    return dialog.outcome();
}

void installQtPrintDialog() {
    // From here on, setDevPropWDlg shows this dialog (see PrintDialogTest).
    setPrintDialog(runPrintDialog);
}

}  // namespace qv::tiller
