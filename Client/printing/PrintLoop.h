#pragma once
// The previewer's print loop: prints every ticked document one after the other,
// plainly or with the job's printer settings, copies made by the printer or by hand
// (manual collation: one job per copy), and removes each printed document.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/printing/Handler.h"
#include "Client/printing/PdfPrintControl.h"

namespace qv::printing {

struct PrintJobInfo {
    std::string path;
    std::string displayName;
    bool checked = false;
};

// What the print loop needs from the previewer window.
class PrintHost {
  public:
    virtual ~PrintHost() = default;
    virtual int jobCount() const = 0;
    virtual PrintJobInfo job(int position) const = 0;  // 1-based
    // Removes a printed job, adjusts the current row and rebuilds the list.
    virtual void removePrintedJob(int position) = 0;
    // Ticks or unticks a job (a document that failed is unticked).
    virtual void setJobChecked(int position, bool checked) = 0;
    // The job in the view (1-based; 0 when there is none).
    virtual int currentJob() const = 0;
    // Shows a document in the view (LoadPDF).
    virtual void loadDocument(const std::string& path) = 0;
    virtual std::string caption() const = 0;
    virtual bool useAcrobat() const = 0;
    virtual void unloadPreviewer() = 0;
    virtual void* window() = 0;  // owner of the print dialog
    virtual void processEvents() = 0;
    virtual void setBusyCursor(bool on) = 0;
    // A Yes/No question (question icon); true for Yes.
    virtual bool askYesNo(const std::string& text) = 0;
};

// The small progress form of a control print (frmDialog).
class ProgressForm {
  public:
    virtual ~ProgressForm() = default;
    virtual void showForm() = 0;  // modeless, topmost, owned by the previewer
    virtual void setStatus(const std::string& text) = 0;
    virtual bool Canceled() = 0;
    virtual bool loaded() const = 0;
    virtual void unloadForm() = 0;
};

class PrintLoop {
  public:
    struct Dependencies {
        Settings* settings = nullptr;
        AppState* state = nullptr;
        Clock* clock = nullptr;
        UserMessages* messages = nullptr;
        Handler* handler = nullptr;
        PdfPrintControl* control = nullptr;
        ProgressForm* progress = nullptr;  // may be null: no progress shown
        // Printing a document through the external PDF viewer; null: not available.
        std::function<bool(const std::string& printer, const std::string& path, std::string& why)>
            acrobatPrint;
        // Why a document has no page to print, as the previewer says it; null: a general text.
        std::function<std::string(const std::string& path)> documentProblem;
        // Why a document that reads may still not be printed (its owner forbids it), ""
        // when it may; null: no such check.
        std::function<std::string(const std::string& path)> printRefusal;
    };
    PrintLoop(Dependencies deps, PrintHost& host);

    void PrintProc(int& dialogMode);
    bool IsChecked();
    bool MoreThenOneDocIsChecked();
    // Prints one document; false (and why) when it did not reach the printer.
    bool PrintToPrinter2(const std::string& printerName, int16_t paperBin, bool defaultChanged,
                         const std::string& documentPath);
    void ctrlPdf_PrintPage(int32_t page, int32_t& flag);

    // The documents the last PrintProc could not print (the user was told why), 0 when none.
    int failedDocuments() const { return failed_; }
    int lastPage() const { return lastPage_; }
    const std::string& lastProblem() const { return problem_; }

  private:
    void reportFailure(const std::string& path, const std::string& why);
    // Tells the user which of the job's settings the printer could not honour.
    void tellChanges(const std::string& path, const std::vector<std::string>& notices);
    std::string documentName() const;

    Dependencies deps_;
    PrintHost& host_;
    bool printing_ = false;  // set by the first control print
    int lastPage_ = 0;
    int failed_ = 0;
    std::string problem_;
};

}  // namespace qv::printing
