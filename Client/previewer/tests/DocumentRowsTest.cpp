// The document list: new documents ticked and current, ticks kept and written back,
// deleting, documents that cannot be shown, and scrolling.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "Client/previewer/ui/DocListWidget.h"
#include "Client/previewer/ui/DocumentDisplay.h"
#include "Client/previewer/ui/QtPdfDisplay.h"
#include "Client/previewer/ui/ToolBars.h"
#include "Client/previewer/ui/frmPreview.h"
#include "PreviewFixture.h"

namespace qv::preview {
namespace {

using test::PreviewEnv;

// Rows as "name:ticked" next to the jobs they mirror.
std::vector<std::string> rows(frmPreview* w) {
    std::vector<std::string> out;
    DocListWidget* list = w->docList();
    for (int i = 0; i < list->rowCount(); ++i) {
        out.push_back(list->fullName(i).toStdString() + (list->checkBox(i)->isChecked() ? ":1" : ":0"));
    }
    return out;
}
std::vector<std::string> jobs(frmPreview* w) {
    std::vector<std::string> out;
    if (w->Jobs() != nullptr) {
        for (const auto& job : *w->Jobs()) {
            out.push_back(job->DisplayName + (job->IsChecked ? ":1" : ":0"));
        }
    }
    return out;
}

TEST(DocumentRows, NewDocumentIsTickedAndCurrentEarlierTicksStay) {
    PreviewEnv env;
    frmPreview* w = env.load();
    w->show();
    w->AddDoc(env.pdf("a.pdf", 1), "a");
    EXPECT_EQ(w->CurrentRow(), 0);
    w->docList()->checkBox(0)->click();  // untick a
    w->AddDoc(env.pdf("b.pdf", 2), "b");
    w->AddDoc(env.pdf("c.pdf", 3), "c");
    EXPECT_EQ(rows(w), (std::vector<std::string>{"a:0", "b:1", "c:1"}));
    EXPECT_EQ(jobs(w), rows(w));
    EXPECT_EQ(w->CurrentRow(), 2);
    EXPECT_EQ(w->docList()->highlightedRow(), 2);
    EXPECT_EQ(w->display()->pageCount(), 3);  // c is shown

    // A click on a name makes its row current and shows its document.
    QTest::mouseClick(w->docList()->nameLabel(1), Qt::LeftButton);
    EXPECT_EQ(w->CurrentRow(), 1);
    EXPECT_EQ(w->display()->pageCount(), 2);
    // A double click on a name toggles its tick, and the job follows.
    QTest::mouseDClick(w->docList()->nameLabel(1), Qt::LeftButton);
    // A double click ends with the button's release. Qt Test sends only the double
    // click to a widget and keeps the button down for every later test in this
    // process (a pointer moved then drags instead of hovering), so it is released here.
    QTest::mouseRelease(w->docList()->nameLabel(1), Qt::LeftButton);
    EXPECT_EQ(jobs(w), (std::vector<std::string>{"a:0", "b:0", "c:1"}));
    // Rebuilding the rows shows the jobs' ticks and changes none of them.
    w->BuildDocList(-1);
    EXPECT_EQ(rows(w), (std::vector<std::string>{"a:0", "b:0", "c:1"}));
    EXPECT_EQ(jobs(w), rows(w));
    EXPECT_EQ(w->CurrentRow(), 1);
}

TEST(DocumentRows, TheDocumentOnDisplayIsNotLoadedAgain) {
    PreviewEnv env;
    frmPreview* w = env.load();
    const std::string a = env.pdf("a.pdf");
    const std::string b = env.pdf("b.pdf");
    w->AddDoc(a, "a");
    w->AddDoc(b, "b");
    w->SetFileFocus(1);  // already shown
    w->SetFileFocus(1);
    EXPECT_EQ(env.countInLog("BEGIN - frmPreview.LoadPDF(" + b + ")"), 1);
    w->SetFileFocus(0);
    EXPECT_EQ(env.countInLog("BEGIN - frmPreview.LoadPDF(" + a + ")"), 2);
    EXPECT_EQ(env.countInLog("BEGIN - frmPreview.AddDoc(" + a + ")"), 1);
    EXPECT_EQ(env.countInLog("END - frmPreview.LoadPDF(...)"), 3);
}

TEST(DocumentRows, DeletingMovesTheCurrentRowAndTheLastDeleteClosesTheWindow) {
    PreviewEnv env;
    frmPreview* w = env.load();
    w->show();
    w->AddDoc(env.pdf("a.pdf", 1), "a");
    w->AddDoc(env.pdf("b.pdf", 2), "b");
    w->AddDoc(env.pdf("c.pdf", 3), "c");
    w->docList()->checkBox(0)->click();  // a unticked
    // Deleting the last row: the new last row becomes current and is shown.
    w->SSToolBars_ToolClick("ID_BtnDelete");
    EXPECT_EQ(rows(w), (std::vector<std::string>{"a:0", "b:1"}));
    EXPECT_EQ(w->CurrentRow(), 1);
    EXPECT_EQ(w->display()->pageCount(), 2);
    // Deleting the first row: the rows move up with their jobs' ticks.
    w->SetFileFocus(0);
    w->SSToolBars_ToolClick("ID_DeleteCurrentDocument");
    EXPECT_EQ(rows(w), (std::vector<std::string>{"b:1"}));
    EXPECT_EQ(jobs(w), rows(w));
    EXPECT_EQ(w->CurrentRow(), 0);
    // The file itself stays.
    EXPECT_TRUE(std::ifstream(env.path("c.pdf")).good());
    // The only document goes: the window closes.
    w->TakeAction("ID_BtnDelete");
    EXPECT_EQ(frmPreview::Loaded(), nullptr);
    EXPECT_FALSE(env.state().previewerShown);
}

TEST(DocumentRows, ADocumentThatCannotBeShownLeavesAMessageAndTheWindowWorking) {
    PreviewEnv env;
    {
        std::ofstream(env.path("broken.pdf")) << "%PDF-1.4\nthis is not really a document\n";
        std::ofstream(env.path("letter.txt")) << "Dear customer,\n";
        // A well-formed document whose page tree is empty.
        const std::string head = "%PDF-1.4\n";
        const std::string one = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
        const std::string two = "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
        char xref[160];
        std::snprintf(xref, sizeof xref,
                      "xref\n0 3\n0000000000 65535 f \n%010zu 00000 n \n%010zu 00000 n \n"
                      "trailer << /Size 3 /Root 1 0 R >>\nstartxref\n%zu\n%%%%EOF\n",
                      head.size(), head.size() + one.size(), head.size() + one.size() + two.size());
        std::ofstream(env.path("empty.pdf"), std::ios::binary) << head << one << two << xref;
    }
    frmPreview* w = env.load();
    w->show();
    struct Case {
        std::string path;
        std::string inMessage;
        std::string logged;
    };
    const Case cases[] = {
        {env.path("broken.pdf"), "broken.pdf", "ERROR - frmPreview.LoadPDF(...) - 321 : "},
        {env.path("letter.txt"), "letter.txt", "ERROR - frmPreview.LoadPDF(...) - 321 : "},
        {env.path("gone.pdf"), "Unable to find the " + env.path("gone.pdf") + " file",
         "ERROR - frmPreview.LoadPDF(...) - 53 : Unable to find the "},
        {env.path(""), env.path(""), "ERROR - frmPreview.LoadPDF(...) - 321 : "},  // a folder
        {env.path("empty.pdf"), "The document has no pages.", "ERROR - frmPreview.LoadPDF(...) - 321 : "},
    };
    for (const auto& c : cases) {
        w->AddDoc(c.path, "doc");
        EXPECT_NE(w->display()->message().toStdString().find(c.inMessage), std::string::npos)
            << c.path << ": " << w->display()->message().toStdString();
        EXPECT_NE(env.log().find(c.logged), std::string::npos) << c.path;
        EXPECT_TRUE(w->toolBars()->isEnabled()) << c.path;
    }
    // Printing says the same as the pane about a document it cannot print.
    for (const char* name : {"broken.pdf", "empty.pdf"}) {
        const QString why = pdfProblem(QString::fromStdString(env.path(name)));
        EXPECT_FALSE(why.isEmpty()) << name;
        w->AddDoc(env.path(name), "again");
        EXPECT_TRUE(w->display()->message().endsWith(why)) << name << ": " << w->display()->message().toStdString();
    }
    EXPECT_TRUE(pdfProblem(QString::fromStdString(env.pdf("fine.pdf", 1))).isEmpty());
    // A good document after them shows.
    w->AddDoc(env.pdf("good.pdf", 2), "good");
    EXPECT_EQ(w->display()->message(), "");
    EXPECT_EQ(w->display()->pageCount(), 2);
    EXPECT_EQ(w->Jobs()->Count(), 8);
}

// The built-in engine, noting the state of the toolbar and the pointer each time a
// document is opened.
class NotingDisplay final : public DocumentDisplay {
  public:
    explicit NotingDisplay(QWidget* parent) : real_(parent) {}
    QWidget* widget() override { return real_.widget(); }
    bool open(const QString& path, int zoomPercent, QString& error) override {
        const frmPreview* w = frmPreview::Loaded();
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen.push_back({w != nullptr && w->toolBars()->isEnabled(),
                        cursor != nullptr && cursor->shape() == Qt::WaitCursor});
        return real_.open(path, zoomPercent, error);
    }
    void clear() override { real_.clear(); }
    void setZoom(int percent) override { real_.setZoom(percent); }
    int pageCount() const override { return real_.pageCount(); }
    QString message() const override { return real_.message(); }

    struct Moment {
        bool toolbarOn;
        bool waitCursor;
    };
    std::vector<Moment> seen;

  private:
    QtPdfDisplay real_;
};

TEST(DocumentRows, TheToolbarIsOffAndThePointerBusyOnlyWhileADocumentLoads) {
    PreviewEnv env;
    NotingDisplay* display = nullptr;
    frmPreview* w = env.load([&](QWidget* parent) {
        auto d = std::make_unique<NotingDisplay>(parent);
        display = d.get();
        return d;
    });
    w->show();
    w->AddDoc(env.pdf("a.pdf", 2), "a");
    w->AddDoc(env.path("missing.pdf"), "missing");  // the failing path restores both too
    w->AddDoc(env.pdf("b.pdf", 1), "b");
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->seen.size(), 3U);
    for (const auto& m : display->seen) {
        EXPECT_FALSE(m.toolbarOn);
        EXPECT_TRUE(m.waitCursor);
    }
    EXPECT_TRUE(w->toolBars()->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w->display()->pageCount(), 1);
}

TEST(DocumentRows, TheListScrollsUntilTheLastRowIsFullyInView) {
    PreviewEnv env;
    env.setViewer("Height", "3000");  // 200 pixels: room for a few rows only
    frmPreview* w = env.load();
    w->show();
    const std::string doc = env.pdf("a.pdf", 1);
    for (int i = 0; i < 25; ++i) {
        w->AddDoc(doc, "document " + std::to_string(i));
    }
    DocListWidget* list = w->docList();
    QScrollBar* bar = list->scrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The newest row is current and in view.
    const int lastBottom = list->surface()->y() + 25 * 18;
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(lastBottom, list->height());
    EXPECT_GT(lastBottom, list->height() - 18);  // and not past it
    // Back to the top.
    w->SetFileFocus(0);
    EXPECT_EQ(bar->value(), 0);
    // Names stay clear of the scroll bar.
    EXPECT_LE(list->nameLabel(0)->geometry().right(), bar->x());
}

TEST(DocumentRows, DuplicatesAreSeparateRows) {
    PreviewEnv env;
    frmPreview* w = env.load();
    const std::string doc = env.pdf("same.pdf", 1);
    w->AddDoc(doc, "same");
    w->AddDoc(doc, "same");
    EXPECT_EQ(rows(w), (std::vector<std::string>{"same:1", "same:1"}));
    w->docList()->checkBox(1)->click();
    EXPECT_EQ(jobs(w), (std::vector<std::string>{"same:1", "same:0"}));
}

}  // namespace
}  // namespace qv::preview
