/*
 * Keeps the received jobs as shared pointers in arrival order behind 1-based positions, and maps
 * exceptions to the error numbers the previewer logs. Item and Remove check the position before
 * touching the vector and throw InvalidArgument outside 1..Count. Clear and the counting methods
 * build only on these and on the vector's order.
 */
#include "Client/previewer/core/PrintJobs.h"

#include "Client/previewer/core/PreviewError.h"

namespace qv::preview {

PrintJobs::Ptr PrintJobs::Add(const std::string& path, bool isChecked) {
    auto job = std::make_shared<PrintJob>();
    job->Path = path;
    job->IsChecked = isChecked;
    items_.push_back(job);
    return job;
}

PrintJobs::Ptr PrintJobs::Item(int32_t index) const {
    if (index < 1 || index > Count()) {
        throw InvalidArgument();
    }
    return items_[static_cast<size_t>(index - 1)];
}

void PrintJobs::Remove(int32_t index) {
    if (index < 1 || index > Count()) {
        throw InvalidArgument();
    }
    items_.erase(items_.begin() + (index - 1));
}

void PrintJobs::Clear() {
    const int32_t n = Count();
    // Count is read once before the loop, so each pass removes position 1 from a list that shrinks
    // by one.
    for (int32_t i = 0; i < n; ++i) {
        Remove(1);
    }
}

bool PrintJobs::AnyChecked() const {
    for (const auto& job : items_) {
        if (job->IsChecked) {
            return true;
        }
    }
    return false;
}

int32_t PrintJobs::CountChecked(int32_t limit) const {
    int32_t n = 0;
    for (const auto& job : items_) {
        // The limit is checked before each job, so a limit of 0 or less gives 0, and the loop
        // stops as soon as limit ticked jobs have been seen.
        if (n >= limit) {
            break;
        }
        if (job->IsChecked) {
            ++n;
        }
    }
    return n;
}

// The most specific check comes first: a PreviewError keeps its own number, such as 5 for
// InvalidArgument, before the library exception families are tried.
long errorNumber(const std::exception& e) {
    if (const auto* p = dynamic_cast<const PreviewError*>(&e)) {
        return p->number();
    }
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
        return 7;  // out of memory
    }
    if (dynamic_cast<const std::logic_error*>(&e) != nullptr) {
        return 5;
    }
    return 51;  // internal error
}

}  // namespace qv::preview
