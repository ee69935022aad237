#pragma once
// Dispatch's view of the previewer window frmPreview. Calls on a previewer that is not
// loaded (it unloads itself when its list runs empty) do nothing, except load().
#include "Client/core/dispatch/PrintDispatch.h"
#include "Client/previewer/ui/PreviewerServices.h"

namespace qv::printing {
class PrintingService;
}

namespace qv::dispatch {

class FrmPreviewControl final : public PreviewerControl {
  public:
    FrmPreviewControl(preview::PreviewerServices services, printing::PrintingService& printing);
    void load() override;
    void ShowPDF(const std::string& path, const std::string& displayName) override;
    void AddDoc(const std::string& path, const std::string& displayName) override;
    void ChangeView() override;
    void PrintProc(int& dialogMode) override;
    int failedDocuments() const override;
    int documentCount() const override;
    void removeDocument(const std::string& path) override;
    void AutoPrntWPrev() override;
    void FlashMe() override;
    bool isVisible() const override;
    bool isMinimized() const override;
    void restore() override;
    void show() override;
    void makeTopmost(bool on) override;
    void unload() override;
    void processEvents() override;

  private:
    preview::PreviewerServices services_;
    printing::PrintingService& printing_;
};

}  // namespace qv::dispatch
