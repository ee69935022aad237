#pragma once
// The previewer window: the document list on the left, the current document on the
// right, the splitter between them, the toolbar and menu bar above and the status
// bar below. One window exists per process at most (Load / Loaded / Unload).
#include <QMainWindow>
#include <string>

#include "Client/previewer/core/DocumentList.h"
#include "Client/core/UserMessages.h"
#include "Client/previewer/core/Email.h"
#include "Client/previewer/core/Save.h"
#include "Client/previewer/ui/PreviewerServices.h"

class QLabel;

namespace qv::preview {

class DocListWidget;
class DocumentDisplay;
class SplitBar;
class ToolBars;

class frmPreview final : public QMainWindow, private DocumentListView {
    Q_OBJECT
  public:
    // Loads the window (hidden) unless it is loaded, and returns it.
    static frmPreview* Load(const PreviewerServices& services);
    // The loaded window, or null.
    static frmPreview* Loaded();

    ~frmPreview() override;

    // Closes the window as its close button does when byUser, else as the Exit command
    // does. Refused (false) while the busy flag is set.
    bool Unload(bool byUser = false);

    // The public operations used by dispatch and printing.
    float XSplit() const;         // pixels
    void setXSplit(float twips);  // lays out and saves "SSPnASize"
    float GetTargetX(float xTwips) const;
    void AddDoc(const std::string& path, const std::string& displayName);
    void ChangeView();
    void ShowPDF(const std::string& path, const std::string& displayName);
    void AutoPrntWPrev();
    void PositionControls();
    void FlashMe();
    // Topmost on or off, keeping the window's visibility; on also raises it.
    void MakeTopmost(bool on);
    void setPrinting(PreviewPrinting* printing);
    PreviewPrinting* printing() const { return printing_; }

    // The job list (null until the first document and after unloading).
    PrintJobs* Jobs() { return list_.jobs(); }
    int CurrentRow() const { return list_.currentRow(); }
    // Removes a printed job (1-based) and rebuilds the rows at the current row.
    void RemovePrintedJob(int position);
    void BuildDocList(int lastRow);
    void SetFileFocus(int row);
    void DeleteCurrentDocument();
    // Shows a document; the document already shown is not loaded again.
    void LoadPDF(const std::string& path);
    void Zoom(bool zoomIn);
    int zoom() const { return zoom_; }
    // The "AcPDF" setting as the window read it when it loaded.
    bool UseAcPDf() const { return mbUseAcPDf_; }

    // Commands.
    void SSToolBars_ToolClick(const QString& id);
    void TakeAction(const std::string& id);
    void SetAlwaysOnTop(bool on);
    void EmailTo();
    void DoSave();

    double twipsPerPixel() const;

    // The window's parts, for the tests and the printing progress.
    DocListWidget* docList() const { return docList_; }
    ToolBars* toolBars() const { return toolBars_; }
    QLabel* statusLabel() const { return statusLbl_; }
    DocumentDisplay* display() const { return display_.get(); }
    QWidget* viewPane() const { return pic2_; }
    SplitBar* splitBar() const { return imgSplit_; }
    QWidget* splitGhost() const { return picSplit_; }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // F8 is discarded before any control or shortcut of the window sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit frmPreview(const PreviewerServices& services);
    void FormLoad();
    void buildWindow();
    void LoadLabel();
    void ClosePreviewer(bool byUser);
    void FormUnload();
    std::unique_ptr<DocumentDisplay> MakeDisplay();
    void OpenFeedback();
    void updateCommandTools();
    UserMessages& messages();
    void updatePrintTools();
    bool settingsOn() const;

    // DocumentListView
    void setRows(const std::vector<RowData>& rows) override;
    void highlightRow(int row) override;
    void showDocument(const std::string& path) override;

    PreviewerServices services_;
    Settings& settings_;
    AppState& state_;
    DocumentList list_;
    PreviewPrinting* printing_ = nullptr;
    ToolBars* toolBars_ = nullptr;
    DocListWidget* docList_ = nullptr;
    SplitBar* imgSplit_ = nullptr;
    QWidget* picSplit_ = nullptr;
    QWidget* pic2_ = nullptr;
    QLabel* statusLbl_ = nullptr;
    std::unique_ptr<DocumentDisplay> display_;
    float splitTwips_ = 3750.0F;
    int zoom_ = 100;
    bool mbUseAcPDf_ = false;
    std::string lastPath_;
    bool lastPathSet_ = false;
    bool unloaded_ = false;
    // Set while the mail client shows a message the window left the top layer for:
    // the window goes back on top when the user comes back to it.
    bool topmostOnReturn_ = false;
    std::unique_ptr<UserMessages> ownMessages_;
    std::unique_ptr<MailClient> ownMail_;
    std::unique_ptr<SaveDialog> ownSaveDialog_;
};

}  // namespace qv::preview
