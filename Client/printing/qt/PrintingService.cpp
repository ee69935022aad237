/*
 * Builds the previewer's printing parts once and runs the shared print loop against whichever
 * preview window is loaded. The constructor installs the Qt print dialog and creates the window
 * system, dialog watch, Handler and PdfPrintControl, in that order, because each takes the one
 * before it. When an event wait is given, it is wrapped so the application state shows a busy
 * previewer while a printed job is followed. PrintProc adapts the loaded frmPreview through
 * PreviewerHost, runs the loop, keeps its failure count, and then hands print-dialog ownership
 * back to a hidden widget that has no parent.
 */
#include "Client/printing/qt/PrintingService.h"

#include <QApplication>
#include <QMessageBox>
#include <QPdfDocument>
#include <poppler-qt6.h>

#include <memory>

#include "Client/core/ProgressLog.h"
#include "Client/previewer/core/PrintJobs.h"
#include "Client/previewer/ui/QtPdfDisplay.h"
#include "Client/previewer/ui/frmPreview.h"
#include "Client/printing/qt/QtWindowSystem.h"
#include "Client/printing/qt/frmDialog.h"
#include "platform/tiller/qt/PrintPropertiesDialog.h"

namespace qv::printing {

namespace {

// The print loop's view of the loaded previewer window.
class PreviewerHost final : public PrintHost {
  public:
    // Holds references only. PrintProc builds it on the stack for each call, so it never outlives
    // the form it wraps.
    PreviewerHost(preview::frmPreview& form, Settings& settings) : form_(form), settings_(settings) {}
    // Qt override cursors stack, so each cursor still pushed is popped here; a loop that returns
    // without setBusyCursor(false) leaves none behind.
    ~PreviewerHost() override {
        while (cursors_-- > 0)
            QApplication::restoreOverrideCursor();
    }
    // A previewer without a job collection counts as having no jobs.
    int jobCount() const override { return form_.Jobs() ? form_.Jobs()->Count() : 0; }
    PrintJobInfo job(int position) const override {
        // Unlike setJobChecked, the 1-based position goes to Item unchecked.
        auto j = form_.Jobs()->Item(position);
        return {j->Path, j->DisplayName, j->IsChecked};
    }
    void removePrintedJob(int position) override { form_.RemovePrintedJob(position); }
    void setJobChecked(int position, bool checked) override {
        // A missing job list or a position outside 1..Count is ignored. After a change the list is
        // rebuilt on the same current row.
        if (auto* jobs = form_.Jobs(); jobs && position >= 1 && position <= jobs->Count()) {
            jobs->Item(position)->IsChecked = checked;
            form_.BuildDocList(form_.CurrentRow());
        }
    }
    int currentJob() const override {
        const int count = jobCount();
        // CurrentRow is 0-based. A row outside the list falls back to job 1: with 3 jobs, row -1
        // gives 0, which becomes 1. With no jobs the result is 0.
        const int row = form_.CurrentRow() + 1;
        return count == 0 ? 0 : (row >= 1 && row <= count ? row : 1);
    }
    void loadDocument(const std::string& path) override { form_.LoadPDF(path); }
    std::string caption() const override { return form_.windowTitle().toStdString(); }
    bool useAcrobat() const override { return settings_.GetFlag(kSectionViewer, "AcPDF", false); }
    void unloadPreviewer() override { form_.Unload(false); }
    void* window() override { return &form_; }
    void processEvents() override { QCoreApplication::processEvents(); }
    void setBusyCursor(bool on) override {
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ++cursors_;
        } else {
            // One "off" pops every cursor pushed so far, so nested "on" calls need only a single
            // "off".
            while (cursors_ > 0) {
                QApplication::restoreOverrideCursor();
                --cursors_;
            }
        }
    }
    bool askYesNo(const std::string& text) override {
        return QMessageBox::question(&form_, QStringLiteral("Quorvex"), QString::fromStdString(text),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }

  private:
    preview::frmPreview& form_;
    Settings& settings_;
    int cursors_ = 0;
};

}  // namespace

int countPdfPages(const std::string& path) {
    QPdfDocument doc;
    // Any load error counts as a document with no pages.
    if (doc.load(QString::fromStdString(path)) != QPdfDocument::Error::None)
        return 0;
    return doc.pageCount();
}

std::string documentProblem(const std::string& path) {
    return preview::pdfProblem(QString::fromStdString(path)).toStdString();
}

std::string printRefusal(const std::string& path) {
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromStdString(path));
    // A document that fails to load or is locked gives "": a refusal is reported only when the
    // permissions can be read and forbid printing.
    if (doc && !doc->isLocked() && !doc->okToPrint())
        return "The document's owner does not allow it to be printed.";
    return {};
}

PrintingService::PrintingService(Dependencies deps) : deps_(deps) {
    tiller::installQtPrintDialog();
    windows_ = std::make_unique<QtWindowSystem>();
    watch_ = std::make_unique<DialogWatch>(*windows_, *deps_.timers);
    Handler::Dependencies h;
    h.settings = deps_.settings;
    h.clock = deps_.clock;
    h.state = deps_.state;
    h.messages = deps_.messages;
    h.watch = watch_.get();
    handler_ = std::make_unique<Handler>(h);
    handler_->reloadFlags();
    // The control counts pages with countPdfPages above.
    control_ = std::make_unique<PdfPrintControl>(tiller::printers(), *deps_.clock, countPdfPages);
    if (deps_.eventWait) {
        AppState* state = deps_.state;
        PdfPrintControl::EventWait wait = deps_.eventWait;
        // The lambda copies the state pointer and the wait function, so the AppState must outlive
        // control_.
        control_->setEventWait([state, wait](uint32_t ms) {
            // The previewer cannot be closed and the watcher takes no job and runs no
            // shutdown while a job it printed is followed.
            const bool busy = state->previewerBusy, waiting = state->printWaiting;
            // The previous flags are saved and put back rather than cleared, so a wait inside
            // another busy period leaves that period's flags as they were.
            state->previewerBusy = true;
            state->printWaiting = true;
            wait(ms);
            state->previewerBusy = busy;
            state->printWaiting = waiting;
        });
    }
    progress_ = std::make_unique<frmDialog>();
    // Never shown; it parents the print dialog while no previewer is loaded.
    frmPrintDialogPrnt_ = std::make_unique<QWidget>();
    frmPrintDialogPrnt_->setObjectName(QStringLiteral("frmPrintDialogPrnt"));
}

PrintingService::~PrintingService() = default;

void PrintingService::PrintProc(int& dialogMode) {
    preview::frmPreview* form = preview::frmPreview::Loaded();
    // With no loaded previewer nothing runs and failed_ keeps its last value.
    if (!form)
        return;
    if (printing_) {
        // The print button pressed again while a job is followed at the printer (the
        // event loop runs meanwhile): the print in progress goes on alone.
        Trace("frmPreview.PrintProc -- a print is in progress, the command is ignored");
        return;
    }
    // Sets printing_ for the length of the loop and clears it on every way out of this scope.
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(printing_);
    PreviewerHost host(*form, *deps_.settings);
    // The print dialog opens over the previewer during the loop; ownership goes back to the hidden
    // widget afterwards.
    handler_->setDialogOwner(form);
    PrintLoop::Dependencies d;
    d.settings = deps_.settings;
    d.state = deps_.state;
    d.clock = deps_.clock;
    d.messages = deps_.messages;
    d.handler = handler_.get();
    d.control = control_.get();
    d.progress = progress_.get();
    d.acrobatPrint = deps_.acrobatPrint;
    d.documentProblem = documentProblem;
    d.printRefusal = printRefusal;
    PrintLoop loop(d, host);
    loop.PrintProc(dialogMode);
    failed_ = loop.failedDocuments();
    handler_->setDialogOwner(frmPrintDialogPrnt_.get());
}

}  // namespace qv::printing
