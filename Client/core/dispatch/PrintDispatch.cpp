#include "Client/core/dispatch/PrintDispatch.h"

#include <unistd.h>

#include "Client/acrobat/DdeCommand.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/intake/JobIntake.h"

namespace qv::dispatch {

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

PrintDispatch::PrintDispatch(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.moveJob) {
        AppState* state = deps_.state;
        deps_.moveJob = [state](std::string& path) { return intake::MoveJobToPrivateFolder(path, *state); };
    }
}

std::string PrintDispatch::DisplayName(const std::string& path) {
    std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (name.size() > 259)
        name.resize(259);  // the shell's 260-character buffer
    auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

void PrintDispatch::ProcessJob(std::string& spoolPath) {
    Trace("BEGIN - Handler.ProcessJob", 1);
    AppState& st = *deps_.state;
    PreviewerControl& prev = *deps_.previewer;
    std::string path = deps_.moveJob(spoolPath);
    std::string name = DisplayName(path);
    if (path.empty()) {
        Trace("Handler.ProcessJob -- the job could not be moved into the private folder");
        Trace("END - Handler.ProcessJob", -1);
        return;
    }
    if (st.gbView) {
        st.previewerShown = true;
        prev.load();
        // The document keeps its name in the list, where it stays when it cannot be printed.
        prev.ShowPDF(path, name);
        int mode = 0;
        prev.PrintProc(mode);
        if (prev.failedDocuments() > 0) {
            // The document could not be printed: it stays in the previewer, where the
            // user was told why and can print, save or email it.
            Trace("Handler.ProcessJob -- not printed, kept in the previewer : " + path);
            prev.show();
            prev.processEvents();
            prev.FlashMe();
        } else {
            // Printed, or the print dialog was cancelled: the job's files go, and with
            // them its entry, when the previewer still lists it.
            prev.removeDocument(path);
            ::unlink(path.c_str());
            ::unlink(replaceAll(path, ".pdf", ".pcf").c_str());
            if (prev.documentCount() > 0) {
                // Documents kept from an earlier failed print stay available in the previewer.
                Trace("Handler.ProcessJob -- the previewer keeps " + std::to_string(prev.documentCount()) +
                      " document(s)");
            } else {
                prev.unload();
                if (deps_.setSettingsMenuEnabled) {
                    deps_.setSettingsMenuEnabled(
                        flagIsOn(deps_.settings->GetSetting(kApp, kSectionSettings, "SettingsOpt", "1")));
                }
            }
        }
    } else {
        PreviewJob(path, name);
    }
    Trace("END - Handler.ProcessJob", -1);
}

void PrintDispatch::PreviewJob(const std::string& path, const std::string& displayName) {
    Trace("BEGIN - Handler.PreviewJob", 1);
    AppState& st = *deps_.state;
    PreviewerControl& prev = *deps_.previewer;
    const std::string action = deps_.settings->GetSetting(kApp, kSectionViewer, "Action", "0");
    if (action == "2") {
        prev.load();
        std::string cmd = "[FileOpenEx(" + acrobat::quoteArgument(path) + ")]";
        bool opened = false;
        if (deps_.acrobat) {
            opened = deps_.acrobat->DoDDE("[]", true) && deps_.acrobat->DoDDE(cmd, true);
        } else {
            Trace("Handler.PreviewJob -- no external PDF viewer link : " + cmd);
        }
        if (opened) {
            st.previewerBusy = false;
            Trace("END - Handler.PreviewJob", -1);
            return;
        }
        // The viewer could not show the job: the previewer shows it instead, so the
        // user can still print, save or email what was sent.
        Trace("Handler.PreviewJob -- the external PDF viewer did not open the job, shown in the previewer : " + path);
        showInPreviewer(path, displayName, false);
        Trace("END - Handler.PreviewJob", -1);
        return;
    }
    if (action != "1") {
        // The job stays in the private folder until the next clean-up.
        Trace("Handler.PreviewJob -- Action " + action + " : nothing to do");
        st.previewerBusy = false;
        Trace("END - Handler.PreviewJob", -1);
        return;
    }
    showInPreviewer(path, displayName, true);
    Trace("END - Handler.PreviewJob", -1);
}

void PrintDispatch::showInPreviewer(const std::string& path, const std::string& displayName, bool bringUpViewer) {
    AppState& st = *deps_.state;
    PreviewerControl& prev = *deps_.previewer;
    st.previewerBusy = true;
    if (bringUpViewer && deps_.settings->GetFlag(kSectionViewer, "AcPDF", false)) {
        if (!deps_.acrobat || !deps_.acrobat->AcrobatIsRunning())
            prev.load();
        if (deps_.acrobat)
            deps_.acrobat->DoDDE("[]", true);
    }
    prev.load();
    prev.ChangeView();
    if (st.gbMultiPrint) {
        const bool autoPrint = deps_.settings->GetFlag(kSectionViewer, "AutoPrntWPrev", false);
        if (!prev.isVisible()) {
            if (!autoPrint) {
                prev.show();
                prev.processEvents();
            }
            prev.ShowPDF(path, displayName);
        } else {
            prev.AddDoc(path, displayName);
        }
        prev.processEvents();
        if (!deps_.settings->GetFlag(kSectionViewer, "AutoPrntWPrev", false)) {
            if (prev.isMinimized())
                prev.restore();
        } else {
            prev.AutoPrntWPrev();
            prev.processEvents();
        }
    } else {
        st.previewerShown = true;
        prev.show();
        prev.processEvents();
        prev.ShowPDF(path, displayName);
    }
    st.previewerBroughtUp = true;
    prev.makeTopmost(true);
    if (!st.gbAlwaysOnTop)
        prev.makeTopmost(false);
    prev.FlashMe();
    st.previewerBusy = false;
}

}  // namespace qv::dispatch
