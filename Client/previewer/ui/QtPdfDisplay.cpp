/*
 * Shows a document with Qt PDF's view inside a MessageStack, and maps Qt PDF load errors onto the
 * previewer's PdfFault kinds for both display and printing. open checks the file, loads it, and on
 * success records each page's size in points. drawnZoom uses those sizes to lower the zoom where a
 * page would make too large an image, and setZoom and applyZoom then set the view's zoom factor
 * from it.
 */
#include "Client/previewer/ui/QtPdfDisplay.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfView>
#include <QScreen>
#include <QScrollBar>

#include "Client/previewer/core/PreviewLog.h"

namespace qv::preview {

namespace {

// Errors other than a bad format or a password or security problem, such as a missing file or a
// permission error, count as unreadable.
PdfFault faultOf(QPdfDocument::Error e) {
    switch (e) {
        case QPdfDocument::Error::InvalidFileFormat:
            return PdfFault::Damaged;
        case QPdfDocument::Error::IncorrectPassword:
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            return PdfFault::Protected;
        default:
            return PdfFault::Unreadable;
    }
}

}  // namespace

// Loads into a local document of its own, so any shown document is left untouched.
QString pdfProblem(const QString& path) {
    QPdfDocument document;
    const QPdfDocument::Error e = document.load(path);
    if (e != QPdfDocument::Error::None)
        return faultText(faultOf(e));
    // A document that loads but has no pages is still reported as a problem.
    return document.pageCount() > 0 ? QString() : faultText(PdfFault::NoPages);
}

QtPdfDisplay::QtPdfDisplay(QWidget* parent) {
    view_ = new QPdfView(nullptr);
    view_->setObjectName(QStringLiteral("pdfView"));
    // Multi-page mode with a custom zoom, so the factor set by applyZoom is what the view draws
    // at.
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::Custom);
    stack_ = std::make_unique<MessageStack>(parent, QStringLiteral("ctrlPDF"), view_);
    // Parented to the stack's widget, so Qt deletes it along with that widget.
    document_ = new QPdfDocument(stack_->widget());
    view_->setDocument(document_);
}

QtPdfDisplay::~QtPdfDisplay() = default;  // the widgets belong to the pane

QWidget* QtPdfDisplay::widget() {
    return stack_->widget();
}

bool QtPdfDisplay::open(const QString& path, int zoomPercent, QString& error) {
    error.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        error = missingFileMessage(path);
    } else if (!info.isFile()) {
        error = cannotDisplayMessage(path, PdfFault::Damaged);
    } else {
        const QPdfDocument::Error e = document_->load(path);
        if (e != QPdfDocument::Error::None) {
            // Closing leaves the view without a document while the message is shown.
            document_->close();
            error = cannotDisplayMessage(path, faultOf(e));
        } else if (document_->pageCount() == 0) {
            // An empty pane says nothing: a document without pages says so.
            document_->close();
            error = cannotDisplayMessage(path, PdfFault::NoPages);
        }
    }
    // Sizes are cleared on every outcome, so after a failed open drawnZoom works on no pages.
    sizes_.clear();
    if (!error.isEmpty()) {
        stack_->showMessage(error);
        return false;
    }
    for (int i = 0; i < document_->pageCount(); ++i) {
        const QSizeF s = document_->pagePointSize(i);
        sizes_.push_back({s.width(), s.height()});
    }
    // -1 matches no real percentage, so setZoom below never returns early.
    zoom_ = -1;  // the bound is worked out again for this document
    setZoom(zoomPercent);
    stack_->showView();
    // Set after the view is shown, so a new document starts at its first page.
    view_->verticalScrollBar()->setValue(0);
    return true;
}

void QtPdfDisplay::clear() {
    document_->close();
    sizes_.clear();
    stack_->showView();
}

void QtPdfDisplay::setZoom(int percent) {
    if (percent == zoom_) {
        return;
    }
    zoom_ = percent;
    applyZoom();
}

void QtPdfDisplay::applyZoom() {
    const double drawn = drawnZoom();
    // The lowered zoom is only logged; the view still draws at it.
    if (drawn < zoom_) {
        LogTrace("DisplayZoom", "a page is too large to be drawn at " + std::to_string(zoom_) +
                                    " %: drawn at " + std::to_string(qRound(drawn)) + " %");
    }
    view_->setZoomFactor(drawn / 100.0);
}

double QtPdfDisplay::drawnZoom() const {
    // The view draws each page as one image of its size on the screen, in device pixels.
    double pixelsPerPoint = 96.0 / 72.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        pixelsPerPoint = screen->logicalDotsPerInch() / 72.0;
    }
    pixelsPerPoint *= view_->devicePixelRatioF();
    // wanted is device pixels per point at the requested zoom. The scale WholePageScale returns is
    // divided back into percent; e.g. at 96 DPI, ratio 1 and 200 %, wanted is about 2.667, and a
    // returned 2.0 draws at 150 %.
    const double wanted = pixelsPerPoint * zoom_ / 100.0;
    return WholePageScale(sizes_, wanted) / pixelsPerPoint * 100.0;
}

int QtPdfDisplay::pageCount() const {
    // Zero after clear or a failed open, since the document is closed then.
    return document_->pageCount();
}

QString QtPdfDisplay::message() const {
    return stack_->message();
}

}  // namespace qv::preview
