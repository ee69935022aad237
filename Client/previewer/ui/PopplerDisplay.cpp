/*
 * Wraps PopplerView in a MessageStack so the pane shows either the rendered document or a message
 * saying why it cannot be opened. open checks the file on disk, then loads it with Poppler and
 * rejects locked or page-less documents. Any failure empties the view and shows the message;
 * success turns on antialiasing and hands the document to the view.
 */
#include "Client/previewer/ui/PopplerDisplay.h"

#include <poppler-qt6.h>

#include <QFileInfo>

#include "Client/previewer/ui/PopplerView.h"

namespace qv::preview {

PopplerDisplay::PopplerDisplay(QWidget* parent) {
    view_ = new PopplerView(nullptr);
    view_->setObjectName(QStringLiteral("pdfView"));
    stack_ = std::make_unique<MessageStack>(parent, QStringLiteral("pdfctrl"), view_);
}

PopplerDisplay::~PopplerDisplay() = default;  // the widgets belong to the pane

QWidget* PopplerDisplay::widget() {
    return stack_->widget();
}

bool PopplerDisplay::open(const QString& path, int zoomPercent, QString& error) {
    error.clear();
    const QFileInfo info(path);
    std::shared_ptr<Poppler::Document> document;
    if (!info.exists()) {
        error = missingFileMessage(path);
    } else if (!info.isFile()) {
        error = cannotDisplayMessage(path, PdfFault::Damaged);
    } else {
        document = Poppler::Document::load(path);
        if (!document) {
            // A load failure on a readable file counts as damage; only a file that cannot be read
            // is reported as unreadable.
            error = cannotDisplayMessage(path, info.isReadable() ? PdfFault::Damaged : PdfFault::Unreadable);
        } else if (document->isLocked()) {
            error = cannotDisplayMessage(path, PdfFault::Protected);
        } else if (document->numPages() <= 0) {
            error = cannotDisplayMessage(path, PdfFault::NoPages);
        }
    }
    if (!error.isEmpty()) {
        // The old document is dropped so the view stops rendering its tiles, while the zoom is
        // still stored for the next document.
        view_->setDocument(nullptr, zoomPercent);
        stack_->showMessage(error);
        return false;
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    view_->setDocument(std::move(document), zoomPercent);
    stack_->showView();
    return true;
}

void PopplerDisplay::clear() {
    // Passing the view's own zoom keeps the zoom unchanged while the pages are dropped.
    view_->setDocument(nullptr, view_->zoom());
    stack_->showView();
}

void PopplerDisplay::setZoom(int percent) {
    view_->setZoom(percent);
}

int PopplerDisplay::pageCount() const {
    return view_->pageCount();
}

QString PopplerDisplay::message() const {
    return stack_->message();
}

}  // namespace qv::preview
