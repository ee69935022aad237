#pragma once
// Printing in the client program: the previewer's print loop over the real parts
// (CUPS through the printer-property library, the progress form, the dialog watch).
#include <QPointer>
#include <memory>

#include "Client/previewer/ui/PreviewerServices.h"
#include "Client/printing/DialogWatch.h"
#include "Client/printing/Handler.h"
#include "Client/printing/PdfPrintControl.h"
#include "Client/printing/PrintLoop.h"

class QWidget;

namespace qv::printing {

class frmDialog;

// Counts the pages of a PDF file with Qt PDF (0 when it cannot be read).
int countPdfPages(const std::string& path);
// Why a PDF file has no page to print, in the words the previewer uses ("" when it has).
std::string documentProblem(const std::string& path);
// Why a PDF file that reads may not be printed (its owner's permissions forbid it); ""
// when it may, or when it cannot be read at all.
std::string printRefusal(const std::string& path);

class PrintingService final : public preview::PreviewPrinting {
  public:
    struct Dependencies {
        Settings* settings = nullptr;
        AppState* state = nullptr;
        Clock* clock = nullptr;
        TimerService* timers = nullptr;
        UserMessages* messages = nullptr;
        // Waits while the event loop runs, when a printed job is followed at the
        // printer; null: the clock sleeps (tests on virtual time).
        PdfPrintControl::EventWait eventWait;
        // Printing a document through the external PDF viewer (with "AcPDF"); null: not available.
        std::function<bool(const std::string& printer, const std::string& path, std::string& why)> acrobatPrint;
    };
    explicit PrintingService(Dependencies deps);
    ~PrintingService() override;

    // The print loop on the loaded previewer.
    void PrintProc(int& dialogMode) override;
    Handler& handler() { return *handler_; }
    frmDialog& progressForm() { return *progress_; }
    DialogWatch& watch() { return *watch_; }
    // Documents the last PrintProc could not print.
    int failedDocuments() const { return failed_; }

  private:
    Dependencies deps_;
    std::unique_ptr<WindowSystem> windows_;
    std::unique_ptr<DialogWatch> watch_;
    std::unique_ptr<Handler> handler_;
    std::unique_ptr<PdfPrintControl> control_;
    std::unique_ptr<frmDialog> progress_;
    std::unique_ptr<QWidget> frmPrintDialogPrnt_;  // owns the print dialog without a previewer
    int failed_ = 0;
    bool printing_ = false;  // a PrintProc is running
};

}  // namespace qv::printing
