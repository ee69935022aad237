#pragma once
// The built-in display engine: Qt PDF's document and view, with a message in place of
// a document that cannot be opened.
#include <QPointer>

#include "Client/previewer/ui/DocumentDisplay.h"

class QLabel;
class QPdfDocument;
class QPdfView;
class QStackedWidget;

namespace qv::preview {

class QtPdfDisplay final : public DocumentDisplay {
  public:
    explicit QtPdfDisplay(QWidget* parent);
    ~QtPdfDisplay() override;
    QWidget* widget() override;
    bool open(const QString& path, int zoomPercent, QString& error) override;
    void clear() override;
    void setZoom(int percent) override;
    int pageCount() const override;
    QString message() const override;

    QPdfView* view() const { return view_; }

  private:
    void showMessage(const QString& text);
    QPointer<QStackedWidget> stack_;
    QPdfDocument* document_ = nullptr;
    QPdfView* view_ = nullptr;
    QLabel* message_ = nullptr;
};

// Why a PDF file cannot be shown or printed, in the words the previewer shows ("" when
// it opens and has pages): the same sentence whether the user previews or prints it.
QString pdfProblem(const QString& path);

}  // namespace qv::preview
