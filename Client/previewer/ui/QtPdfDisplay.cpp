#include "Client/previewer/ui/QtPdfDisplay.h"

#include <QFileInfo>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QScrollBar>
#include <QStackedWidget>

#include "Client/resources/StringTable.h"

namespace qv::preview {

namespace {

// "Unable to display the % document." and the reasons under it. A reason the string
// table does not hold yet is shown in English.
constexpr int kCannotDisplayId = 240;
constexpr int kDamagedId = 241;
constexpr int kProtectedId = 242;
constexpr int kUnreadableId = 243;

QString text(int id, const char* fallback) {
    return qv::res::hasString(id) ? QString::fromStdString(qv::res::loadString(id))
                                  : QString::fromUtf8(fallback);
}

QString cannotDisplay(const QString& path, const QString& reason) {
    QString message = text(kCannotDisplayId, "Unable to display the % document.");
    const QString name = QFileInfo(path).fileName();
    message.replace(QLatin1Char('%'), name.isEmpty() ? path : name);
    return message + QLatin1Char('\n') + reason;
}

QString reasonText(QPdfDocument::Error e) {
    switch (e) {
        case QPdfDocument::Error::InvalidFileFormat:
            return text(kDamagedId, "The file is damaged or is not a PDF document.");
        case QPdfDocument::Error::IncorrectPassword:
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            return text(kProtectedId, "The document is protected.");
        default:
            return text(kUnreadableId, "The file cannot be read.");
    }
}

QString noPages() {
    return QStringLiteral("The document has no pages.");
}

}  // namespace

QString pdfProblem(const QString& path) {
    QPdfDocument document;
    const QPdfDocument::Error e = document.load(path);
    if (e != QPdfDocument::Error::None)
        return reasonText(e);
    return document.pageCount() > 0 ? QString() : noPages();
}

QtPdfDisplay::QtPdfDisplay(QWidget* parent) {
    stack_ = new QStackedWidget(parent);
    stack_->setObjectName(QStringLiteral("ctrlPDF"));
    document_ = new QPdfDocument(stack_);
    view_ = new QPdfView(stack_);
    view_->setObjectName(QStringLiteral("pdfView"));
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::Custom);
    view_->setDocument(document_);
    message_ = new QLabel(stack_);
    message_->setObjectName(QStringLiteral("pdfMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setMargin(12);
    stack_->addWidget(view_);
    stack_->addWidget(message_);
    stack_->setCurrentWidget(view_);
}

QtPdfDisplay::~QtPdfDisplay() = default;  // the widgets belong to the pane

QWidget* QtPdfDisplay::widget() {
    return stack_;
}

bool QtPdfDisplay::open(const QString& path, int zoomPercent, QString& error) {
    error.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        QString text = QString::fromStdString(qv::res::loadString(157));  // "Unable to find the % file"
        text.replace(QLatin1Char('%'), path);
        error = text;
    } else if (!info.isFile()) {
        error = cannotDisplay(path, reasonText(QPdfDocument::Error::InvalidFileFormat));
    } else {
        const QPdfDocument::Error e = document_->load(path);
        if (e != QPdfDocument::Error::None) {
            document_->close();
            error = cannotDisplay(path, reasonText(e));
        } else if (document_->pageCount() == 0) {
            // An empty pane says nothing: a document without pages says so.
            document_->close();
            error = cannotDisplay(path, noPages());
        }
    }
    if (!error.isEmpty()) {
        showMessage(error);
        return false;
    }
    setZoom(zoomPercent);
    message_->clear();
    stack_->setCurrentWidget(view_);
    view_->verticalScrollBar()->setValue(0);
    return true;
}

void QtPdfDisplay::clear() {
    document_->close();
    message_->clear();
    stack_->setCurrentWidget(view_);
}

void QtPdfDisplay::setZoom(int percent) {
    view_->setZoomFactor(percent / 100.0);
}

int QtPdfDisplay::pageCount() const {
    return document_->pageCount();
}

QString QtPdfDisplay::message() const {
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

void QtPdfDisplay::showMessage(const QString& text) {
    message_->setText(text);
    stack_->setCurrentWidget(message_);
}

}  // namespace qv::preview
