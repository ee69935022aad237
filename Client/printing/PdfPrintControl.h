#pragma once
// The print side of the built-in PDF control. Its calls (start job, the per-page
// calls, end job) become one CUPS job of the PDF file itself, never a raster of it:
// the printed pages go as page ranges, with the control's copies and duplex mode, the
// paper bin as media-source and the options the printer-property library holds for
// the printer. The printer is the user's default printer at the end of the job.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/tiller/PrinterSystem.h"

namespace qv::printing {

struct PrintOutcome {
    bool submitted = false;  // a job went to the printer
    bool failed = false;     // the printer refused it or it failed
    bool cancelled = false;  // the user cancelled while the job was watched: cancelled at the server too
    int jobId = 0;
    std::string printer;
    std::string message;  // why it failed
    tiller::JobState state = tiller::JobState::Unknown;
};

class PdfPrintControl {
  public:
    using PageCounter = std::function<int(const std::string& pdfPath)>;
    // Waits ms while the program's events run (the tray, the bus, the spool watcher).
    using EventWait = std::function<void(uint32_t ms)>;
    PdfPrintControl(tiller::PrinterSystem& printers, Clock& clock, PageCounter pageCounter);

    // The document the control holds; its page count (0 when it cannot be read).
    void load(const std::string& pdfPath, const std::string& title);
    const std::string& document() const { return path_; }
    int pageCount() const { return pages_; }

    // Called while a submitted job is watched: keeps the window alive and says whether
    // the user cancelled (the job is then cancelled at the server).
    void setCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
    void setCopies(int copies) { copies_ = copies; }
    void setDuplex(int16_t duplex) { duplex_ = duplex; }
    void startJob();
    void setPaperBin(int page, int16_t bin);
    void printPage(int page);
    void afterPage(int page);
    // Submits the job and follows it at the server for a bounded time: completed, or
    // still on its way when the time is up, is success; cancelled or aborted is a
    // failure; a job that stopped (or waits on a stopped printer) is a failure and is
    // cancelled, so it does not print later behind the user's back.
    PrintOutcome endJob();
    // How the job is waited for between two looks at it; without one, the clock sleeps
    // (for programs without an event loop).
    void setEventWait(EventWait wait) { wait_ = std::move(wait); }

    // "1-2,4" from a set of pages.
    static std::string pageRanges(const std::set<int>& pages);

  private:
    tiller::PrinterSystem& printers_;
    Clock& clock_;
    PageCounter counter_;
    EventWait wait_;
    std::string path_, title_;
    int pages_ = 0;
    int copies_ = 0;      // 0: as the printer settings say
    int16_t duplex_ = 0;  // 0: as the printer settings say
    int16_t bin_ = 0;
    bool open_ = false;
    std::set<int> printed_;
    std::function<bool()> cancelled_;
};

}  // namespace qv::printing
