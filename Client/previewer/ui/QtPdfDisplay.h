#pragma once
// The built-in display engine: Qt PDF's document and view, with a message in place of
// a document that cannot be opened.
#include <memory>

#include "Client/previewer/ui/DisplayMessage.h"
#include "Client/previewer/ui/DocumentDisplay.h"

class QPdfDocument;
class QPdfView;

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
    QPdfDocument* document_ = nullptr;
    QPdfView* view_ = nullptr;
    std::unique_ptr<MessageStack> stack_;
};

// Why a PDF file cannot be shown or printed, in the words the previewer shows ("" when
// it opens and has pages): the same sentence whether the user previews or prints it.
QString pdfProblem(const QString& path);

}  // namespace qv::preview
