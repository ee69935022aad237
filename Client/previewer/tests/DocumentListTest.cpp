// The document list's rules without a window: the current row, ticks written back
// only outside a rebuild, deleting and removing printed jobs.
#include <gtest/gtest.h>

#include "Client/previewer/core/DocumentList.h"
#include "Client/previewer/core/PreviewError.h"

namespace qv::preview {
namespace {

// Stands where the window's rows are. Like real check boxes, its boxes report every
// change of state while the rows are rebuilt: each box is first cleared (as a reused
// row is) and then set to its row's tick. Between the two it notes the job's tick as
// a rebuild that reads the job at that moment would see it.
class RowsView final : public DocumentListView {
  public:
    DocumentList* list = nullptr;
    std::vector<RowData> rows;
    std::vector<bool> jobTickMidRebuild;
    int highlighted = -2;
    std::vector<std::string> shown;

    void setRows(const std::vector<RowData>& newRows) override {
        rows = newRows;
        jobTickMidRebuild.clear();
        for (size_t i = 0; i < newRows.size(); ++i) {
            const int row = static_cast<int>(i);
            list->TickChanged(row, false);
            jobTickMidRebuild.push_back(list->jobs()->Item(row + 1)->IsChecked);
            list->TickChanged(row, newRows[i].checked);
        }
    }
    void highlightRow(int row) override { highlighted = row; }
    void showDocument(const std::string& path) override { shown.push_back(path); }
};

class DocumentListTest : public ::testing::Test {
  protected:
    DocumentListTest() { view.list = &list; }
    std::vector<std::string> ticks() const {
        std::vector<std::string> out;
        for (const auto& job : *list.jobs()) {
            out.push_back(job->DisplayName + (job->IsChecked ? ":1" : ":0"));
        }
        return out;
    }
    void addThree() {
        list.AddDoc("/p/a.pdf", "a");
        list.AddDoc("/p/b.pdf", "b");
        list.AddDoc("/p/c.pdf", "c");
    }

    RowsView view;
    DocumentList list{view};
};

TEST_F(DocumentListTest, NewDocumentsAreTickedAndCurrentAndEarlierTicksStay) {
    list.AddDoc("/p/a.pdf", "a");
    EXPECT_EQ(list.currentRow(), 0);
    list.TickChanged(0, false);  // the user unticks a
    list.AddDoc("/p/b.pdf", "b");
    list.AddDoc("/p/c.pdf", "c");
    EXPECT_EQ(ticks(), (std::vector<std::string>{"a:0", "b:1", "c:1"}));
    EXPECT_EQ(list.currentRow(), 2);
    EXPECT_EQ(view.highlighted, 2);
    EXPECT_EQ(view.shown.back(), "/p/c.pdf");
    ASSERT_EQ(view.rows.size(), 3U);
    EXPECT_FALSE(view.rows[0].checked);
    EXPECT_EQ(view.rows[1].name, "b");
}

TEST_F(DocumentListTest, TicksChangedByARebuildNeverReachTheJobs) {
    addThree();
    list.TickChanged(1, false);
    list.BuildDocList(-1);
    EXPECT_EQ(view.jobTickMidRebuild, (std::vector<bool>{true, false, true}));
    list.BuildDocList(0);
    EXPECT_EQ(view.jobTickMidRebuild, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ticks(), (std::vector<std::string>{"a:1", "b:0", "c:1"}));
    EXPECT_FALSE(list.building());
    // Outside a rebuild a tick is written to job row + 1; rows without a job are ignored.
    list.TickChanged(2, false);
    list.TickChanged(3, true);
    list.TickChanged(-1, true);
    EXPECT_EQ(ticks(), (std::vector<std::string>{"a:1", "b:0", "c:0"}));
}

TEST_F(DocumentListTest, DeletingTheCurrentDocument) {
    struct Case {
        int current;
        std::vector<std::string> left;
        int newCurrent;
        const char* shown;
    };
    const Case cases[] = {
        {2, {"a:1", "b:1"}, 1, "/p/b.pdf"},  // the last row: the new last row becomes current
        {0, {"b:1", "c:1"}, 0, "/p/b.pdf"},  // the first: the next one moves up into its row
        {1, {"a:1", "c:1"}, 1, "/p/c.pdf"},
    };
    for (const auto& c : cases) {
        RowsView v;
        DocumentList l(v);
        v.list = &l;
        l.AddDoc("/p/a.pdf", "a");
        l.AddDoc("/p/b.pdf", "b");
        l.AddDoc("/p/c.pdf", "c");
        l.SetFileFocus(c.current);
        EXPECT_FALSE(l.DeleteCurrentDocument()) << c.current;
        std::vector<std::string> left;
        for (const auto& job : *l.jobs()) {
            left.push_back(job->DisplayName + (job->IsChecked ? ":1" : ":0"));
        }
        EXPECT_EQ(left, c.left) << c.current;
        EXPECT_EQ(l.currentRow(), c.newCurrent) << c.current;
        EXPECT_EQ(v.shown.back(), c.shown) << c.current;
    }
}

TEST_F(DocumentListTest, DeletingTheOnlyDocumentEmptiesTheList) {
    EXPECT_THROW(list.DeleteCurrentDocument(), InvalidArgument);  // no list yet
    list.AddDoc("/p/a.pdf", "a");
    EXPECT_TRUE(list.DeleteCurrentDocument());
    EXPECT_EQ(list.jobs()->Count(), 0);
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_EQ(view.highlighted, -1);
    EXPECT_EQ(list.currentPath(), "");
    EXPECT_THROW(list.DeleteCurrentDocument(), InvalidArgument);  // nothing left to delete
}

TEST_F(DocumentListTest, RemovingPrintedJobsKeepsACurrentRow) {
    addThree();  // c (row 2) is current
    list.RemovePrintedJob(1);
    EXPECT_EQ(ticks(), (std::vector<std::string>{"b:1", "c:1"}));
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_EQ(list.currentPath(), "/p/c.pdf");
    list.SetFileFocus(0);
    list.RemovePrintedJob(2);
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(list.currentPath(), "/p/b.pdf");
    EXPECT_THROW(list.RemovePrintedJob(5), InvalidArgument);
}

TEST_F(DocumentListTest, ARowWithoutAJobShowsNothingAndAReleasedListStartsAfresh) {
    addThree();
    const size_t shownBefore = view.shown.size();
    list.SetFileFocus(7);
    EXPECT_EQ(view.highlighted, -1);
    EXPECT_EQ(view.shown.size(), shownBefore);
    list.Clear();
    EXPECT_EQ(list.jobs()->Count(), 0);
    list.Release();
    EXPECT_EQ(list.jobs(), nullptr);
    list.AddDoc("/p/d.pdf", "d");
    EXPECT_EQ(list.jobs()->Count(), 1);
    EXPECT_EQ(list.currentRow(), 0);
}

}  // namespace
}  // namespace qv::preview
