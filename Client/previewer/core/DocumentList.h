#pragma once
// The rules of the previewer's document list: which row is current, which jobs are
// ticked, and what adding, deleting and rebuilding do. Row i shows job i + 1; the row
// index is the document's only identity inside the window.
#include <memory>
#include <string>
#include <vector>

#include "Client/previewer/core/PrintJobs.h"

namespace qv::preview {

struct RowData {
    std::string name;  // the full display name
    bool checked = false;
};

// What the list needs from the window.
class DocumentListView {
  public:
    virtual ~DocumentListView() = default;
    // Recreates every row with its full name and tick (and fits the names).
    virtual void setRows(const std::vector<RowData>& rows) = 0;
    // Highlights the row (-1: none) and gives its tick box the focus unless another
    // row's box already has it.
    virtual void highlightRow(int row) = 0;
    // Shows the document (LoadPDF).
    virtual void showDocument(const std::string& path) = 0;
};

class DocumentList {
  public:
    explicit DocumentList(DocumentListView& view) : view_(view) {}

    // Appends a ticked document and makes it current; creates the list when there is none.
    void AddDoc(const std::string& path, const std::string& displayName);
    // Rebuilds the rows; lastRow -1 keeps the current row.
    void BuildDocList(int lastRow);
    // Makes a row current and shows its document. A row without a job changes nothing more.
    void SetFileFocus(int row);
    // A tick box changed; written to job row + 1 unless the rows are being rebuilt.
    void TickChanged(int row, bool ticked);
    // Removes the current document (the file stays). Returns true when the list is now
    // empty, so the window closes. Throws when there is no current document.
    bool DeleteCurrentDocument();
    // Removes a printed job at its 1-based position: when the current row was the last
    // row it moves up by one; then the rows are rebuilt at the current row.
    void RemovePrintedJob(int position);

    // Empties the list (closing) and releases it (unloading).
    void Clear();
    void Release();

    PrintJobs* jobs() { return jobs_.get(); }
    const PrintJobs* jobs() const { return jobs_.get(); }
    int currentRow() const { return currentRow_; }
    bool building() const { return building_; }
    // The path shown for the current row, "" when none.
    std::string currentPath() const;

  private:
    DocumentListView& view_;
    std::unique_ptr<PrintJobs> jobs_;
    int currentRow_ = -1;
    bool building_ = false;
};

}  // namespace qv::preview
