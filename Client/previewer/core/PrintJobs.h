#pragma once
// The previewer's ordered list of received documents. Positions are 1-based and
// dense, entries keep arrival order, and nothing stops two entries from naming the
// same file. Row i of the document list shows the job at position i + 1.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv::preview {

// One received document. A plain holder: no behaviour, no validation.
class PrintJob {
  public:
    std::string Path;         // the document's PDF in the private folder
    std::string DisplayName;  // the text shown for it in the list
    bool IsChecked = false;   // ticked for the next "print checked" / "email checked"
};

class PrintJobs {
  public:
    using Ptr = std::shared_ptr<PrintJob>;
    using const_iterator = std::vector<Ptr>::const_iterator;

    // Appends a new job; DisplayName stays empty for the caller to set.
    Ptr Add(const std::string& path, bool isChecked);
    // The job at a 1-based position; a position outside 1..Count throws InvalidArgument.
    Ptr Item(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Removes the job at a 1-based position; the jobs behind it move down by one.
    void Remove(int32_t index);
    // Position order ("for each").
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    // Reads Count once and removes the first entry that many times.
    void Clear();

    // True when at least one job is ticked (stops at the first one).
    bool AnyChecked() const;
    // Ticked jobs counted from position 1, stopping once the count reaches limit.
    int32_t CountChecked(int32_t limit) const;

  private:
    std::vector<Ptr> items_;
};

}  // namespace qv::preview
