/*
 * Adapts the dispatch's previewer interface to the Qt previewer's single preview form. Only load
 * creates the form. The form-facing calls look it up through frmPreview::Loaded and do nothing, or
 * return false or zero, when no form is loaded, so dispatch may call them in any order. Printing
 * goes through the shared PrintingService, which load attaches to the form.
 */
#include "Client/core/dispatch/qt/FrmPreviewControl.h"

#include <QCoreApplication>

#include "Client/previewer/core/PrintJobs.h"
#include "Client/previewer/ui/frmPreview.h"
#include "Client/printing/qt/PrintingService.h"

namespace qv::dispatch {

using preview::frmPreview;

FrmPreviewControl::FrmPreviewControl(preview::PreviewerServices services, printing::PrintingService& printing)
    : services_(std::move(services)), printing_(printing) {}

void FrmPreviewControl::load() {
    frmPreview* form = frmPreview::Load(services_);
    // The service is attached only when the form holds a different one, so repeated loads keep the
    // same attachment.
    if (form->printing() != &printing_)
        form->setPrinting(&printing_);
}

void FrmPreviewControl::ShowPDF(const std::string& path, const std::string& displayName) {
    if (auto* f = frmPreview::Loaded())
        f->ShowPDF(path, displayName);
}

void FrmPreviewControl::AddDoc(const std::string& path, const std::string& displayName) {
    if (auto* f = frmPreview::Loaded())
        f->AddDoc(path, displayName);
}

void FrmPreviewControl::ChangeView() {
    if (auto* f = frmPreview::Loaded())
        f->ChangeView();
}

void FrmPreviewControl::PrintProc(int& dialogMode) {
    // The print loop runs on the service, not the form, and only while a form is loaded; it may
    // change dialogMode.
    if (frmPreview::Loaded())
        printing_.PrintProc(dialogMode);
}

int FrmPreviewControl::failedDocuments() const {
    // Read from the service, so it answers even when no form is loaded.
    return printing_.failedDocuments();
}

int FrmPreviewControl::documentCount() const {
    auto* f = frmPreview::Loaded();
    return f && f->Jobs() ? f->Jobs()->Count() : 0;
}

void FrmPreviewControl::removeDocument(const std::string& path) {
    auto* f = frmPreview::Loaded();
    if (!f || !f->Jobs())
        return;
    // The job list is 1-based and its count is read again on each pass; only the first job with
    // this path is removed.
    for (int i = 1; i <= f->Jobs()->Count(); ++i) {
        if (f->Jobs()->Item(i)->Path == path) {
            f->RemovePrintedJob(i);
            return;
        }
    }
}

void FrmPreviewControl::AutoPrntWPrev() {
    if (auto* f = frmPreview::Loaded())
        f->AutoPrntWPrev();
}

void FrmPreviewControl::FlashMe() {
    if (auto* f = frmPreview::Loaded())
        f->FlashMe();
}

bool FrmPreviewControl::isVisible() const {
    auto* f = frmPreview::Loaded();
    return f && f->isVisible();
}

bool FrmPreviewControl::isMinimized() const {
    auto* f = frmPreview::Loaded();
    return f && f->isMinimized();
}

void FrmPreviewControl::restore() {
    if (auto* f = frmPreview::Loaded())
        f->showNormal();
}

void FrmPreviewControl::show() {
    if (auto* f = frmPreview::Loaded())
        f->show();
}

void FrmPreviewControl::makeTopmost(bool on) {
    if (auto* f = frmPreview::Loaded())
        f->MakeTopmost(on);
}

void FrmPreviewControl::unload() {
    if (auto* f = frmPreview::Loaded())
        f->Unload(false);
}

void FrmPreviewControl::processEvents() {
    // Pumps the application's whole event queue, not just the form's events.
    QCoreApplication::processEvents();
}

}  // namespace qv::dispatch
