/*
 * Keeps the previewer's print jobs and the current row, and pushes every change to the view. An
 * add, delete or removal edits the PrintJobs list and fixes currentRow_. It then rebuilds all rows
 * through BuildDocList, which also highlights and shows the current document. Rows are 0-based and
 * jobs 1-based.
 */
#include "Client/previewer/core/DocumentList.h"

#include "Client/previewer/core/PreviewError.h"

namespace qv::preview {

void DocumentList::AddDoc(const std::string& path, const std::string& displayName) {
    if (!jobs_) {
        jobs_ = std::make_unique<PrintJobs>();
        currentRow_ = 0;
    }
    auto job = jobs_->Add(path, true);
    job->DisplayName = displayName;
    // Makes the new last row current: with two jobs already there, the third is added and row 2
    // shows job 3.
    BuildDocList(jobs_->Count() - 1);
}

void DocumentList::BuildDocList(int lastRow) {
    // building_ makes TickChanged ignore the tick events that setRows fires, so a rebuild never
    // writes back into the jobs.
    building_ = true;
    if (lastRow != -1) {
        currentRow_ = lastRow;
    }
    std::vector<RowData> rows;
    if (jobs_) {
        rows.reserve(static_cast<size_t>(jobs_->Count()));
        for (const auto& job : *jobs_) {
            rows.push_back(RowData{job->DisplayName, job->IsChecked});
        }
    }
    // The catch-all keeps a throwing view from leaving building_ stuck at true.
    try {
        view_.setRows(rows);
        SetFileFocus(currentRow_);
    } catch (...) {
        // A rebuild goes on to its end whatever a single step does.
    }
    building_ = false;
}

void DocumentList::SetFileFocus(int row) {
    currentRow_ = row;
    const bool hasJob = jobs_ && row >= 0 && row < jobs_->Count();
    view_.highlightRow(hasJob ? row : -1);
    if (hasJob) {
        view_.showDocument(jobs_->Item(row + 1)->Path);
    }
}

void DocumentList::TickChanged(int row, bool ticked) {
    if (building_ || !jobs_ || row < 0 || row >= jobs_->Count()) {
        return;
    }
    jobs_->Item(row + 1)->IsChecked = ticked;
}

bool DocumentList::DeleteCurrentDocument() {
    if (!jobs_) {
        throw InvalidArgument();
    }
    // lastRow is taken before Remove: with three jobs and row 2 current, job 3 goes and row 1
    // becomes current. Deleting the only job leaves row -1 and returns true.
    const int lastRow = jobs_->Count() - 1;
    jobs_->Remove(currentRow_ + 1);
    if (currentRow_ == lastRow) {
        currentRow_ -= 1;
    }
    BuildDocList(-1);
    if (jobs_->Count() == 0) {
        return true;
    }
    if (currentRow_ >= 0) {
        view_.showDocument(jobs_->Item(currentRow_ + 1)->Path);
    }
    return false;
}

void DocumentList::RemovePrintedJob(int position) {
    if (!jobs_) {
        throw InvalidArgument();
    }
    const int lastRow = jobs_->Count() - 1;
    jobs_->Remove(position);
    if (currentRow_ == lastRow) {
        currentRow_ -= 1;
    }
    BuildDocList(currentRow_);
}

void DocumentList::Clear() {
    if (jobs_) {
        jobs_->Clear();
    }
}

// Unlike Clear, which keeps an empty PrintJobs, this drops it, so the next AddDoc creates a new
// list and resets the current row to 0.
void DocumentList::Release() {
    jobs_.reset();
}

std::string DocumentList::currentPath() const {
    if (!jobs_ || currentRow_ < 0 || currentRow_ >= jobs_->Count()) {
        return {};
    }
    return jobs_->Item(currentRow_ + 1)->Path;
}

}  // namespace qv::preview
