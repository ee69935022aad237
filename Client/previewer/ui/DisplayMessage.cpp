/*
 * Builds the sentences shown when a document cannot be displayed, and the stacked widget that
 * swaps the document view for a centred, word-wrapped label holding such a sentence. Texts come
 * from the string table when it holds the id and otherwise from an English fallback, with the path
 * or file name put in place of "%". MessageStack starts on the view page; showMessage and showView
 * switch pages, and both do nothing once the stack widget is gone, because the QPointer then reads
 * null.
 */
#include "Client/previewer/ui/DisplayMessage.h"

#include <QFileInfo>
#include <QLabel>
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
constexpr int kFileNotFoundId = 157;  // "Unable to find the % file"

// hasString is checked first, so loadString is only called for ids that the table holds.
QString text(int id, const char* fallback) {
    return qv::res::hasString(id) ? QString::fromStdString(qv::res::loadString(id))
                                  : QString::fromUtf8(fallback);
}

}  // namespace

QString faultText(PdfFault fault) {
    switch (fault) {
        case PdfFault::Damaged:
            return text(kDamagedId, "The file is damaged or is not a PDF document.");
        case PdfFault::Protected:
            return text(kProtectedId, "The document is protected.");
        case PdfFault::NoPages:
            // This reason has no string id and always appears in English.
            return QStringLiteral("The document has no pages.");
        case PdfFault::Unreadable:
            // Unreadable breaks out to the return after the switch, which also covers any value
            // outside the enum.
            break;
    }
    return text(kUnreadableId, "The file cannot be read.");
}

QString missingFileMessage(const QString& path) {
    // Unlike the other texts, this id is loaded with no fallback.
    QString message = QString::fromStdString(qv::res::loadString(kFileNotFoundId));
    // replace substitutes every '%' in the text, not just the first.
    message.replace(QLatin1Char('%'), path);
    return message;
}

QString cannotDisplayMessage(const QString& path, PdfFault fault) {
    QString message = text(kCannotDisplayId, "Unable to display the % document.");
    const QString name = QFileInfo(path).fileName();
    // Only the file name is shown, so "/tmp/a.pdf" gives "a.pdf"; a path whose file name is empty,
    // such as one ending in a separator, is shown whole.
    message.replace(QLatin1Char('%'), name.isEmpty() ? path : name);
    return message + QLatin1Char('\n') + faultText(fault);
}

MessageStack::MessageStack(QWidget* parent, const QString& objectName, QWidget* view) : view_(view) {
    stack_ = new QStackedWidget(parent);
    stack_->setObjectName(objectName);
    message_ = new QLabel(stack_);
    message_->setObjectName(QStringLiteral("pdfMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setMargin(12);
    stack_->addWidget(view_);
    stack_->addWidget(message_);
    stack_->setCurrentWidget(view_);
}

QWidget* MessageStack::widget() const {
    return stack_;
}

void MessageStack::showView() {
    if (stack_) {
        message_->clear();
        stack_->setCurrentWidget(view_);
    }
}

void MessageStack::showMessage(const QString& text) {
    if (stack_) {
        message_->setText(text);
        stack_->setCurrentWidget(message_);
    }
}

QString MessageStack::message() const {
    // Empty while the view page is current, and also once the stack has been destroyed.
    return stack_ && stack_->currentWidget() == message_ ? message_->text() : QString();
}

}  // namespace qv::preview
