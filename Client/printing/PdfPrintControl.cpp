/*
 * Records the pages the control is told to print between startJob and endJob. Then it submits the
 * loaded PDF as one CUPS job to the current default printer and polls the job's status. Options
 * start from what the library holds for that printer; copies, sides, media-source and page-ranges
 * then override or add to them. load must come first, since its page count bounds printPage and
 * decides whether page-ranges is needed.
 */
#include "Client/printing/PdfPrintControl.h"

#include <algorithm>

#include "Client/core/ProgressLog.h"
#include "platform/tiller/PaperSource.h"
#include "platform/tiller/Tiller.h"

namespace qv::printing {

namespace {
// The job is looked at soon after it is made, then less and less often.
constexpr uint32_t kFirstLookMs = 10;
// Waits run 10, 20, 40, 80 and 160 ms, then 250 ms each; following stops at the first look after
// 30000 ms of waiting.
constexpr uint32_t kLookMs = 250;
constexpr uint32_t kFollowMs = 30000;  // how long to follow a job before leaving it to the queue

// Overwrites an option already present instead of adding a second one with the same name.
void setOption(tiller::JobOptions& options, const std::string& name, const std::string& value) {
    auto it = std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
    if (it != options.end()) {
        it->second = value;
    } else {
        options.emplace_back(name, value);
    }
}
}  // namespace

PdfPrintControl::PdfPrintControl(tiller::PrinterSystem& printers, Clock& clock, PageCounter pageCounter)
    : printers_(printers), clock_(clock), counter_(std::move(pageCounter)) {}

void PdfPrintControl::load(const std::string& pdfPath, const std::string& title) {
    path_ = pdfPath;
    title_ = title;
    // Without a counter the count is 0, so printPage records nothing and endJob submits nothing.
    pages_ = counter_ ? counter_(pdfPath) : 0;
}

void PdfPrintControl::startJob() {
    open_ = true;
    // Copies and duplex are not reset here; they stay as the caller last set them.
    printed_.clear();
    bin_ = 0;
}

void PdfPrintControl::setPaperBin(int /*page*/, int16_t bin) {
    // One CUPS job has one media-source: the first page's bin decides.
    if (printed_.empty())
        bin_ = bin;
}

// Pages outside 1..pageCount are ignored, and a page given twice is recorded once.
void PdfPrintControl::printPage(int page) {
    if (open_ && page >= 1 && page <= pages_)
        printed_.insert(page);
}

void PdfPrintControl::afterPage(int /*page*/) {}

// Consecutive pages merge into a range: {1,2,4} gives "1-2,4", {3} gives "3", and an empty set
// gives "".
std::string PdfPrintControl::pageRanges(const std::set<int>& pages) {
    std::string out;
    for (auto it = pages.begin(); it != pages.end();) {
        int first = *it, last = *it;
        for (++it; it != pages.end() && *it == last + 1; ++it)
            last = *it;
        if (!out.empty())
            out += ",";
        out += std::to_string(first);
        if (last != first)
            out += "-" + std::to_string(last);
    }
    return out;
}

PrintOutcome PdfPrintControl::endJob() {
    PrintOutcome out;
    // A call without startJob, or one with no page recorded, returns an outcome with nothing
    // submitted and nothing failed.
    if (!open_)
        return out;
    open_ = false;
    if (printed_.empty()) {
        Trace("PdfPrintControl.EndJob -- no page printed, no job");
        return out;
    }
    out.printer = printers_.defaultPrinter();
    if (out.printer.empty()) {
        out.failed = true;
        std::vector<std::string> names;
        // If the listing itself fails, the message is the library's error.
        if (!printers_.printerNames(names, out.message))
            return out;
        out.message = names.empty() ? "No printer is installed." : "No default printer is set.";
        return out;
    }
    tiller::JobOptions options = tiller::heldOptions(out.printer);
    if (copies_ > 0)
        setOption(options, "copies", std::to_string(copies_));
    if (std::string sides = tiller::duplexToSides(duplex_); !sides.empty())
        setOption(options, "sides", sides);
    if (bin_ != 0) {
        const std::string source = tiller::sourceForBin(bin_, printers_.choices(out.printer).sources);
        if (!source.empty()) {
            setOption(options, "media-source", source);
        } else {
            Trace("PdfPrintControl.EndJob -- paper bin " + std::to_string(bin_) + " matches no paper source of " +
                  out.printer + "; the printer chooses the tray");
        }
    }
    // Recorded pages all lie within 1..pages_, so an equal count means every page, and the option
    // is left out.
    if (static_cast<int>(printed_.size()) != pages_)
        setOption(options, "page-ranges", pageRanges(printed_));
    std::string summary;
    for (const auto& [k, v] : options)
        summary += " " + k + "=" + v;
    Trace("PdfPrintControl.EndJob -- " + out.printer + " : " + path_ + summary);
    tiller::SubmitResult r = printers_.submitFile(out.printer, path_, title_, options);
    // Job id 0 counts as refused, with the library's error.
    if (r.jobId == 0) {
        out.failed = true;
        out.message = "The printer \"" + out.printer + "\" refused the job: " + r.error;
        return out;
    }
    out.submitted = true;
    out.jobId = r.jobId;
    uint32_t waited = 0;
    for (uint32_t step = kFirstLookMs;; step = std::min(step * 2, kLookMs)) {
        // Cancellation is checked before each status look, so it is seen even before the first
        // wait.
        if (cancelled_ && cancelled_()) {
            // Nothing of a cancelled print may reach the paper: the job goes at the server too.
            out.cancelled = true;
            std::string error;
            const bool gone = printers_.cancelJob(r.jobId, error);
            Trace("PdfPrintControl.EndJob -- job " + std::to_string(out.jobId) + " cancelled by the user" +
                  (gone ? std::string() : " (not at the server: " + error + ")"));
            return out;
        }
        tiller::JobStatus s = printers_.jobStatus(r.jobId);
        out.state = s.state;
        std::string why = s.message.empty() ? s.reasons : s.message;
        if (s.failed()) {
            out.failed = true;
            out.message = "The job on \"" + out.printer + "\" did not print: " + why;
            break;
        }
        if (s.stopped()) {
            out.failed = true;
            out.message = "The job on \"" + out.printer + "\" stopped at the print server and was cancelled" +
                          (s.message.empty() ? std::string(".") : ": " + s.message);
            std::string error;
            if (!printers_.cancelJob(r.jobId, error))
                Trace("ERROR - PdfPrintControl.EndJob -- job " + std::to_string(r.jobId) +
                      " cannot be cancelled : " + error);
            break;
        }
        // Finished, or still running after the follow time, ends the loop without a failure.
        if (s.finished() || waited >= kFollowMs)
            break;
        if (wait_)
            wait_(step);
        else
            clock_.sleepMs(step);
        waited += step;
    }
    Trace("PdfPrintControl.EndJob -- job " + std::to_string(out.jobId) +
          (out.failed ? " failed" : " handed over"));
    return out;
}

}  // namespace qv::printing
