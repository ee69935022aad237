#pragma once
// The second display engine, used when the external viewer is chosen: the document
// drawn by Poppler, with the same calls as the built-in engine and the same message
// in place of a document that cannot be opened.
#include <memory>

#include "Client/previewer/ui/DisplayMessage.h"
#include "Client/previewer/ui/DocumentDisplay.h"

namespace qv::preview {

class PopplerView;

class PopplerDisplay final : public DocumentDisplay {
  public:
    explicit PopplerDisplay(QWidget* parent);
    ~PopplerDisplay() override;
    QWidget* widget() override;
    bool open(const QString& path, int zoomPercent, QString& error) override;
    void clear() override;
    void setZoom(int percent) override;
    int pageCount() const override;
    QString message() const override;

    PopplerView* view() const { return view_; }

  private:
    PopplerView* view_ = nullptr;
    std::unique_ptr<MessageStack> stack_;
};

}  // namespace qv::preview
