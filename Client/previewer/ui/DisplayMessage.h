#pragma once
// What both display engines share: the stack that shows either the document view or
// a message in its place, and the sentences of that message, so a document that
// cannot be shown reads the same whichever engine the previewer uses.
#include <QPointer>
#include <QString>

class QLabel;
class QStackedWidget;
class QWidget;

namespace qv::preview {

// Why a document cannot be shown.
enum class PdfFault { Damaged, Protected, Unreadable, NoPages };

// The reason line of a fault ("The document is protected.", ...).
QString faultText(PdfFault fault);
// "Unable to find the % file" with the path.
QString missingFileMessage(const QString& path);
// "Unable to display the % document." with the file name, a line break and the reason.
QString cannotDisplayMessage(const QString& path, PdfFault fault);

// The engine's widget: its view, or a centred message in place of it.
class MessageStack {
  public:
    // The stack is made inside parent and named objectName; view goes into it.
    MessageStack(QWidget* parent, const QString& objectName, QWidget* view);
    QWidget* widget() const;
    void showView();
    void showMessage(const QString& text);
    // The message shown ("" while the view is shown).
    QString message() const;

  private:
    QPointer<QStackedWidget> stack_;
    QWidget* view_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace qv::preview
