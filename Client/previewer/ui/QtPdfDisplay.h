#pragma once
// The built-in display engine: Qt PDF's document and view, with a message in place of
// a document that cannot be opened.
#include <memory>
#include <vector>

#include "Client/previewer/core/PageColumn.h"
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
    // The zoom the view draws at (percent): the one asked for, or less where a page
    // of the document would be too large an image at it.
    double drawnZoom() const;

  private:
    void applyZoom();

    int zoom_ = 100;
    std::vector<PointSize> sizes_;  // the open document's pages, in points
    QPdfDocument* document_ = nullptr;
    QPdfView* view_ = nullptr;
    std::unique_ptr<MessageStack> stack_;
};

// Why a PDF file cannot be shown or printed, in the words the previewer shows ("" when
// it opens and has pages): the same sentence whether the user previews or prints it.
QString pdfProblem(const QString& path);

}  // namespace qv::preview
