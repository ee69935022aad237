/*
 * Runs printing of the host's document list. PrintProc chooses the documents (ticked ones in
 * multiple-document mode, otherwise the one shown). It prints each through PrintToPrinter2, either
 * on the printer's own settings or after Handler::SetDevmode has applied the settings file, then
 * removes printed documents and unticks failed ones. PrintToPrinter2 feeds pages, copy by copy, to
 * the PdfPrintControl, and ctrlPdf_PrintPage updates the progress form and reports a cancel back
 * through its flag. problem_ carries a failure's reason from PrintToPrinter2 to the report, and
 * host job positions are 1-based.
 */
#include "Client/printing/PrintLoop.h"

#include <unistd.h>

#include "Client/core/ProgressLog.h"
#include "Client/resources/StringTable.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniNumber.h"

namespace qv::printing {

namespace {

const char* boolText(bool b) {
    return b ? "True" : "False";
}

bool isNumber(const std::string& s) {
    if (s.empty())
        return false;
    // Accepts an optional sign followed by digits, at most nine characters in all: "123456789" and
    // "-12" pass, while "1234567890", "-" and "" fail.
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size())
        return false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
    }
    return s.size() < 10;
}

// Splits on either separator: "C:\a\b.pdf" gives "b.pdf".
std::string fileName(const std::string& path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Makes the chosen printer the default for one document and puts the user's default
// back when the document is done, however it ends.
class DefaultPrinterSwitch {
  public:
    // The destructor restores previous_ on every exit, exceptions included; previous_ may be ""
    // when the user has no own default. With change false, both ends do nothing.
    DefaultPrinterSwitch(Handler& handler, bool change, const std::string& printer, std::string previous)
        : handler_(handler), change_(change), previous_(std::move(previous)) {
        if (change_)
            handler_.SetQVDefaultPrinter(printer);
    }
    ~DefaultPrinterSwitch() {
        if (change_)
            handler_.SetQVDefaultPrinter(previous_);
    }
    DefaultPrinterSwitch(const DefaultPrinterSwitch&) = delete;
    DefaultPrinterSwitch& operator=(const DefaultPrinterSwitch&) = delete;

  private:
    Handler& handler_;
    bool change_;
    std::string previous_;
};

}  // namespace

PrintLoop::PrintLoop(Dependencies deps, PrintHost& host) : deps_(std::move(deps)), host_(host) {}

bool PrintLoop::IsChecked() {
    Trace("BEGIN - frmPreview.IsChecked()", 1);
    bool any = false;
    // Stops at the first ticked job.
    for (int i = 1; i <= host_.jobCount() && !any; ++i)
        any = host_.job(i).checked;
    Trace("END - frmPreview.IsChecked(...)", -1);
    return any;
}

bool PrintLoop::MoreThenOneDocIsChecked() {
    Trace("BEGIN - frmPreview.MoreThenOneDocIsChecked()", 1);
    int count = 0;
    // Counting stops once two ticked jobs are found.
    for (int i = 1; i <= host_.jobCount() && count <= 1; ++i) {
        if (host_.job(i).checked)
            ++count;
    }
    Trace("END - frmPreview.MoreThenOneDocIsChecked(...)", -1);
    return count > 1;
}

void PrintLoop::reportFailure(const std::string& path, const std::string& why) {
    // Each failure is counted and its reason is kept in problem_.
    ++failed_;
    problem_ = why;
    Trace("ERROR - frmPreview.PrintProc(...) - " + path + " : " + why);
    if (deps_.messages) {
        deps_.messages->show("The document \"" + fileName(path) + "\" was not printed.\n" + why +
                                 "\nIt stays in the list, unticked: tick it to print it again.",
                             MessageIcon::Exclamation);
    }
}

void PrintLoop::tellChanges(const std::string& path, const std::vector<std::string>& notices) {
    if (notices.empty())
        return;
    std::string text = "The document \"" + fileName(path) + "\" was printed with changes:";
    for (const auto& n : notices) {
        Trace("frmPreview.PrintProc -- " + path + " : " + n);
        text += "\n- " + n;
    }
    if (deps_.messages)
        deps_.messages->show(text, MessageIcon::Information);
}

void PrintLoop::PrintProc(int& dialogMode) {
    AppState& st = *deps_.state;
    Handler& handler = *deps_.handler;
    failed_ = 0;
    problem_.clear();
    // dialogMode 2 never shows the dialog, 1 always does, and any other value follows PrintCopyN.
    bool showDialog = dialogMode == 2 ? false : (dialogMode == 1 ? true : st.gbPrintCopyN);
    // Captured once: the printer that each settings-path document starts from, and the one a
    // chosen printer is compared with.
    std::string defaultPrinter = handler.GetDefaultPrinter();
    // What is put back after printing on another printer: the user's own default, or none.
    const std::string ownDefault = handler.GetOwnDefaultPrinter();
    bool skipLoop = false;
    if (showDialog && MoreThenOneDocIsChecked()) {
        std::string text = res::loadString(189) + "\n" + res::loadString(190) + "\n" + res::loadString(191) +
                           "\n\n" + res::loadString(192);
        // Yes prints every ticked document without the dialog. No prints nothing, though the busy
        // cursor reset and the unload check below still run.
        if (host_.askYesNo(text)) {
            showDialog = false;
        } else {
            skipLoop = true;
        }
    }
    if (!skipLoop) {
        Trace("BEGIN - frmPreview.PrintProc()", 1);
        Trace(std::string("frmPreview.PrintProc -- gbMultiPrint : ") + boolText(st.gbMultiPrint));
        try {
            // Without multiple-document mode the previewer shows one document at a time, and
            // printing means that document, ticked or not.
            const bool multi = st.gbMultiPrint;
            std::string single;
            // Set only when the current position is a valid job; otherwise nothing is printed in
            // single mode.
            if (!multi && host_.currentJob() >= 1 && host_.currentJob() <= host_.jobCount())
                single = host_.job(host_.currentJob()).path;
            bool singleDone = false;
            auto wanted = [&](const PrintJobInfo& job) {
                // In single mode, singleDone makes only the first job with the shown path count,
                // even after that job failed.
                return multi ? job.checked : (!singleDone && !single.empty() && job.path == single);
            };
            auto anyWanted = [&] {
                for (int k = 1; k <= host_.jobCount(); ++k) {
                    if (wanted(host_.job(k)))
                        return true;
                }
                return false;
            };
            // A document that failed is unticked and set aside, so the documents after it
            // (and later jobs) still print; the user can tick it and print it again.
            auto setAside = [&](int position, const PrintJobInfo& job, const std::string& why) {
                host_.setJobChecked(position, false);
                singleDone = true;
                reportFailure(job.path, why);
            };
            if (multi || !single.empty()) {
                bool checked = multi ? IsChecked() : true;
                Trace(std::string("frmPreview.PrintProc -- IsChecked : ") + boolText(checked));
                if (!checked) {
                    if (deps_.messages)
                        deps_.messages->show(res::loadString(188), MessageIcon::Exclamation);
                } else {
                    host_.setBusyCursor(true);
                    int i = 0;
                    // i is 0-based and positions are i + 1. A printed job is removed and i goes
                    // back to 0, since the positions after it shift. A failed job is unticked and
                    // skipped, and the loop ends once no job is wanted.
                    while (anyWanted() && i < host_.jobCount()) {
                        PrintJobInfo job = host_.job(i + 1);
                        if (!wanted(job)) {
                            ++i;
                            continue;
                        }
                        // With neither SetProp nor the dialog, no settings file is applied, and
                        // the default printer is queried anew for each document.
                        if (!handler.setPropFlag() && !showDialog) {
                            // Plain path: the printer's own settings. The job itself is shown
                            // and printed, whatever the view showed before.
                            std::string printer = handler.GetDefaultPrinter();
                            host_.loadDocument(job.path);
                            if (!PrintToPrinter2(printer, 0, false, job.path)) {
                                setAside(i + 1, job, problem_);
                                ++i;
                                continue;
                            }
                            singleDone = true;
                            host_.removePrintedJob(i + 1);
                            host_.processEvents();
                            continue;
                        }
                        // Settings path.
                        st.previewerBusy = true;
                        std::string selected;
                        int16_t paperBin = 0;
                        int32_t fileMode = 0;
                        std::string printerArg = defaultPrinter;
                        if (!handler.SetDevmode(job.path, printerArg, selected, paperBin, fileMode,
                                                showDialog)) {
                            // The printer or the settings cannot be used: the documents after it
                            // would fail the same way, so the loop ends here.
                            if (!handler.lastFailure().empty())
                                setAside(i + 1, job, handler.lastFailure());
                            // A failure without text, such as a cancelled dialog, leaves the job
                            // ticked and unreported; either way no further job is printed.
                            break;
                        }
                        if (auto nul = selected.find('\0'); nul != std::string::npos)
                            selected.resize(nul);
                        std::string printer;
                        bool defaultChanged = false;
                        // A printer the user picked becomes the default for this document only
                        // when it differs from the one captured at the start; with no pick, the
                        // default printer is used.
                        if (!selected.empty()) {
                            printer = selected;
                            defaultChanged = selected != defaultPrinter;
                        } else {
                            printer = defaultPrinter;
                            selected = defaultPrinter;
                        }
                        st.manualCollateCopies = 0;
                        const bool acPdf = deps_.settings->GetFlag(kSectionViewer, "AcPDF", false);
                        // Manual collation applies only when AcPDF is off and SetProp is on. A
                        // count above 0 means Print Info was rewritten to one copy, so the
                        // settings are applied again.
                        if (!acPdf && handler.setPropFlag()) {
                            st.manualCollateCopies = handler.UseManualCollate();
                            if (st.manualCollateCopies > 0)
                                handler.ApplySettingsAgain(printer);
                        }
                        bool printed = false;
                        if (!host_.useAcrobat()) {
                            st.gsPCFPath = SettingsPathOf(job.path);
                            host_.loadDocument(job.path);
                            {
                                // The inner block makes the switch restore the user's default
                                // before the printed file is deleted.
                                DefaultPrinterSwitch use(handler, defaultChanged, printer, ownDefault);
                                printed = PrintToPrinter2(printer, paperBin, defaultChanged, job.path);
                            }
                            // Only a printed document file is deleted; on the external-viewer path
                            // the file is kept.
                            if (printed)
                                ::unlink(job.path.c_str());
                        } else {
                            DefaultPrinterSwitch use(handler, defaultChanged, printer, ownDefault);
                            printed = PrintToPrinter2(printer, paperBin, defaultChanged, job.path);
                        }
                        if (!printed) {
                            int32_t reserved = 0;
                            // The printer settings are undone for the failed job too, before it is
                            // set aside.
                            handler.UnsetDevmode(selected, reserved);
                            setAside(i + 1, job, problem_);
                            ++i;
                            continue;
                        }
                        singleDone = true;
                        // Notices the library holds for the printer are shown only after a
                        // successful print.
                        tellChanges(job.path, tiller::heldNotices(printer));
                        host_.removePrintedJob(i + 1);
                        host_.processEvents();
                        int32_t reserved = 0;
                        handler.UnsetDevmode(selected, reserved);
                        i = 0;
                    }
                }
            }
        } catch (const std::exception& e) {
            // Any exception ends the whole loop, and documents not yet printed stay in the list.
            host_.setBusyCursor(false);
            Trace(std::string("ERROR - frmPreview.PrintProc(...) - 0 : ") + e.what());
            if (deps_.messages)
                deps_.messages->show(std::string("0\n") + e.what(), MessageIcon::Exclamation);
        }
        st.previewerBusy = false;
    }
    host_.setBusyCursor(false);
    // When the loop was skipped no BEGIN was traced, so the depth is not lowered.
    Trace("END - frmPreview.PrintProc(...)", skipLoop ? 0 : -1);
    // The previewer closes once the list is empty.
    if (host_.jobCount() == 0)
        host_.unloadPreviewer();
}

// Returns false with problem_ set when the document cannot be read, is refused, or its job fails;
// a cancel alone does not make the result false.
bool PrintLoop::PrintToPrinter2(const std::string& printerName, int16_t paperBin, bool /*defaultChanged*/,
                                const std::string& documentPath) {
    Trace("BEGIN - frmPreview.PrintToPrinter2()", 1);
    problem_.clear();
    AppState& st = *deps_.state;
    if (host_.useAcrobat()) {
        std::string why = "Printing through the external PDF viewer is not available.";
        // Without an injected external-viewer print, the preset text is the reason.
        bool ok = deps_.acrobatPrint && deps_.acrobatPrint(printerName, documentPath, why);
        if (!ok)
            problem_ = why;
        Trace("END - frmPreview.PrintToPrinter2(...)", -1);
        return ok;
    }
    PdfPrintControl& control = *deps_.control;
    printing_ = true;
    control.load(documentPath, fileName(documentPath));
    const int pages = control.pageCount();
    bool ok = pages > 0;
    if (!ok) {
        problem_ = deps_.documentProblem ? deps_.documentProblem(documentPath) : std::string();
        if (problem_.empty())
            problem_ = "The document cannot be read.";
    } else if (deps_.printRefusal) {
        // Refused here, the document never becomes a job that stops at the print server.
        problem_ = deps_.printRefusal(documentPath);
        ok = problem_.empty();
    }
    // Reset for every document so that one document's copies and duplex never carry over to the
    // next; 0 leaves them to the printer settings.
    control.setCopies(0);
    control.setDuplex(0);
    if (st.manualCollateCopies == 0 && st.gbPrintCopyN) {
        std::string copies = ini::readString(st.gsPCFPath, tiller::kUserSelection, "dmCopies", "");
        std::string duplex = ini::readString(st.gsPCFPath, tiller::kUserSelection, "dmDuplex", "");
        // The settings file's numbers fill 16-bit fields: a longer one is clamped.
        if (auto n = ini::parseClamped(copies, -32768, 32767); n && isNumber(copies))
            control.setCopies(static_cast<int>(*n));
        // As for copies, both checks must pass: "2" is used, while "abc", "" or a ten-character
        // number leaves 0.
        if (auto n = ini::parseClamped(duplex, -32768, 32767); n && isNumber(duplex))
            control.setDuplex(static_cast<int16_t>(*n));
    }
    int copies = 1;
    // With manual collation each copy is a separate one-copy job, so a count of 3 submits the
    // document three times.
    if (st.manualCollateCopies > 0) {
        control.setCopies(1);
        copies = st.manualCollateCopies;
    }
    // Runs pending events before reading the form; with no form loaded, a cancel cannot be seen.
    auto userCancelled = [this] {
        host_.processEvents();
        return deps_.progress != nullptr && deps_.progress->loaded() && deps_.progress->Canceled();
    };
    // Also handed to the control so that endJob can cancel a submitted job at the server; cleared
    // below because it captures this.
    control.setCancelCheck(userCancelled);
    bool cancelled = false;
    for (int c = 1; ok && !cancelled && c <= copies; ++c) {
        if (c > 1 && userCancelled()) {
            // Cancel pressed while the copy before was handed over: no further copy.
            cancelled = true;
            break;
        }
        control.startJob();
        for (int p = 1; p <= pages; ++p) {
            // flag goes in as the copy number and comes back as 1 to go on or 0 on cancel. Without
            // a progress form it keeps the copy number and never reads as a cancel.
            int32_t flag = c;
            ctrlPdf_PrintPage(p, flag);
            // Set before printPage so the control keeps the bin of the first page.
            control.setPaperBin(p, paperBin);
            control.printPage(p);
            control.afterPage(p);
            if (flag == 0) {
                // Cancel ends this copy after the page in progress, and the copies after it.
                cancelled = true;
                break;
            }
        }
        // Runs even after a cancel, on the pages recorded so far.
        PrintOutcome out = control.endJob();
        if (out.cancelled)
            cancelled = true;
        if (out.failed) {
            ok = false;
            problem_ = out.message;
        }
    }
    control.setCancelCheck(nullptr);
    if (deps_.progress && deps_.progress->loaded())
        deps_.progress->unloadForm();
    Trace("END - frmPreview.PrintToPrinter2(...)", -1);
    return ok;
}

std::string PrintLoop::documentName() const {
    std::string caption = host_.caption();
    // The caption's last path part, or the whole caption when it has no separator.
    auto cut = caption.find_last_of("\\/");
    return cut == std::string::npos ? caption : caption.substr(cut + 1);
}

// Touches the progress form only while printing_ is set and a form is injected, and page 1 shows
// it. With manual collation the status reads, for example, "Printing Copy 2 of 3", then the
// document name and page; without it, it starts with "Printing".
void PrintLoop::ctrlPdf_PrintPage(int32_t page, int32_t& flag) {
    Trace("BEGIN - frmPreview.ctrlPdf_PrintPage(" + std::to_string(page) + ", " + std::to_string(flag) + ")",
          1);
    host_.processEvents();
    if (printing_ && deps_.progress) {
        ProgressForm& form = *deps_.progress;
        if (page == 1)
            form.showForm();
        if (!form.Canceled()) {
            const int count = deps_.state->manualCollateCopies;
            std::string text = count > 0
                                   ? "Printing Copy " + std::to_string(flag) + " of " + std::to_string(count)
                                   : std::string("Printing");
            text += "\n" + documentName() + "\n\nPage " + std::to_string(page);
            form.setStatus(text);
            host_.processEvents();
            flag = 1;
        } else {
            flag = 0;
        }
    }
    // Recorded whether or not the form was updated.
    lastPage_ = page;
    Trace("END - frmPreview.ctrlPdf_PrintPage(...)", -1);
}

}  // namespace qv::printing
