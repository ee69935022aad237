// The job list: 1-based dense positions, arrival order, duplicates, Clear.
#include <gtest/gtest.h>

#include "Client/previewer/core/PreviewError.h"
#include "Client/previewer/core/PrintJobs.h"

namespace qv::preview {
namespace {

// Collects each job's Path in the order the list iterates.
std::vector<std::string> paths(const PrintJobs& jobs) {
    std::vector<std::string> out;
    for (const auto& job : jobs) {
        out.push_back(job->Path);
    }
    return out;
}

// Add returns a handle to the new entry, and an edit made through it shows through Item(1), so
// both reach the same object.
TEST(PrintJobs, AddAppendsInArrivalOrderWithEmptyDisplayName) {
    PrintJobs jobs;
    auto a = jobs.Add("/t/a.pdf", true);
    jobs.Add("/t/b.pdf", false);
    EXPECT_EQ(a->DisplayName, "");
    EXPECT_TRUE(a->IsChecked);
    a->DisplayName = "a";
    ASSERT_EQ(jobs.Count(), 2);
    EXPECT_EQ(jobs.Item(1)->DisplayName, "a");
    EXPECT_FALSE(jobs.Item(2)->IsChecked);
    EXPECT_EQ(paths(jobs), (std::vector<std::string>{"/t/a.pdf", "/t/b.pdf"}));
    PrintJob fresh;
    EXPECT_EQ(fresh.Path, "");
    EXPECT_FALSE(fresh.IsChecked);
}

// The list does not merge duplicate paths: each Add makes a separate object.
TEST(PrintJobs, SameFileTwiceGivesTwoTickedEntries) {
    PrintJobs jobs;
    jobs.Add("/t/x.pdf", true);
    jobs.Add("/t/same.pdf", true);
    jobs.Add("/t/same.pdf", true);
    ASSERT_EQ(jobs.Count(), 3);
    EXPECT_NE(jobs.Item(2), jobs.Item(3));
    EXPECT_EQ(jobs.Item(2)->Path, jobs.Item(3)->Path);
    EXPECT_TRUE(jobs.Item(2)->IsChecked && jobs.Item(3)->IsChecked);
    jobs.Item(3)->IsChecked = false;  // each entry is its own
    EXPECT_TRUE(jobs.Item(2)->IsChecked);
}

// After Remove(2), later entries shift down by one, so "3" becomes position 2.
TEST(PrintJobs, RemoveClosesTheGap) {
    PrintJobs jobs;
    for (const char* p : {"1", "2", "3"})
        jobs.Add(p, true);
    jobs.Remove(2);
    EXPECT_EQ(jobs.Count(), 2);
    EXPECT_EQ(jobs.Item(2)->Path, "3");
    EXPECT_EQ(paths(jobs), (std::vector<std::string>{"1", "3"}));
}

// Only positions 1 to Count() are valid; failed calls leave the list unchanged.
TEST(PrintJobs, PositionsOutsideTheListRaiseInvalidArgument) {
    PrintJobs jobs;
    jobs.Add("1", true);
    for (int bad : {0, -1, 2, 1000}) {
        EXPECT_THROW(jobs.Item(bad), InvalidArgument) << bad;
        EXPECT_THROW(jobs.Remove(bad), InvalidArgument) << bad;
    }
    try {
        jobs.Item(5);
    } catch (const std::exception& e) {
        EXPECT_EQ(errorNumber(e), 5);
    }
    EXPECT_EQ(jobs.Count(), 1);
}

TEST(PrintJobs, ClearRemovesEveryEntryAndKeepsHeldJobsAlive) {
    PrintJobs jobs;
    for (int i = 0; i < 5; ++i)
        jobs.Add(std::to_string(i), true);
    // Position 3 is the third entry added, whose path is "2" because the loop starts at 0.
    auto held = jobs.Item(3);
    jobs.Clear();
    EXPECT_EQ(jobs.Count(), 0);
    EXPECT_EQ(held->Path, "2");  // a caller's reference outlives the entry
    jobs.Clear();                // empty: nothing happens
    EXPECT_EQ(jobs.Count(), 0);
}

TEST(PrintJobs, TickQueriesStopEarly) {
    PrintJobs jobs;
    EXPECT_FALSE(jobs.AnyChecked());
    jobs.Add("a", false);
    jobs.Add("b", true);
    jobs.Add("c", true);
    jobs.Add("d", true);
    EXPECT_TRUE(jobs.AnyChecked());
    // The count is capped at the limit: 2 with a limit of 2, and all 3 ticked entries with a limit
    // of 10.
    EXPECT_EQ(jobs.CountChecked(2), 2);
    EXPECT_EQ(jobs.CountChecked(10), 3);
}

}  // namespace
}  // namespace qv::preview
