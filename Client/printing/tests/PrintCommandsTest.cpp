// The previewer's print commands reach the print loop: "ID_Print" always shows the
// "Print" dialog, "ID_BtnPrint" as the print options say. Real previewer window
// (offscreen), real dialog, private CUPS server.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "Client/previewer/core/PrintJobs.h"
#include "Client/previewer/ui/frmPreview.h"
#include "Client/printing/qt/PrintingService.h"
#include "Client/printing/qt/frmDialog.h"
#include "Client/printing/tests/PrintingFixture.h"

namespace qv::printing::test {
namespace {

class PrintCommandsTest : public PrintingTest {
  protected:
    void SetUp() override {
        PrintingTest::SetUp();
        service_ = std::make_unique<PrintingService>(
            PrintingService::Dependencies{settings_.get(), &state_, &clock_, &clock_, &messages_});
        preview::PreviewerServices ps;
        ps.settings = settings_.get();
        ps.state = &state_;
        form_ = preview::frmPreview::Load(ps);
        form_->setPrinting(service_.get());
    }
    void TearDown() override {
        if (auto* f = preview::frmPreview::Loaded())
            f->Unload(false);
        QCoreApplication::processEvents();
        PrintingTest::TearDown();
    }
    std::unique_ptr<PrintingService> service_;
    preview::frmPreview* form_ = nullptr;
};

TEST_F(PrintCommandsTest, PrintMenuShowsTheDialogAndToolbarButtonFollowsTheOptions) {
    state_.gbPrintCopyN = false;
    std::string first = makeJob("menu", 1), second = makeJob("button", 2);
    form_->AddDoc(first, "menu");
    form_->AddDoc(second, "button");
    form_->Jobs()->Item(2)->IsChecked = false;
    ASSERT_TRUE(form_->Jobs()->Item(1)->IsChecked);
    int dialogs = 0;
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Print");
        ++dialogs;
        dlg->findChild<QPushButton*>("cmdOK")->click();
    });
    form_->SSToolBars_ToolClick(QStringLiteral("ID_Print"));
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(form_->Jobs()->Count(), 1);
    EXPECT_EQ(form_->Jobs()->Item(1)->Path, second);

    form_->Jobs()->Item(1)->IsChecked = true;
    form_->SSToolBars_ToolClick(QStringLiteral("ID_BtnPrint"));  // PrintCopyN off: no dialog
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(server_->jobIds().size(), 2u);
    EXPECT_EQ(preview::frmPreview::Loaded(), nullptr);  // the list ran empty
}

// While a printed job is followed at the printer the program's events run: the print
// button pressed again then starts no second print of the same list.
TEST_F(PrintCommandsTest, PrintPressedAgainWhileAJobIsFollowedPrintsEachDocumentOnce) {
    int presses = 0;
    PrintingService::Dependencies d{settings_.get(), &state_, &clock_, &clock_, &messages_};
    d.eventWait = [&](uint32_t ms) {
        EXPECT_TRUE(state_.printWaiting);
        EXPECT_TRUE(state_.previewerBusy);  // the previewer cannot be closed meanwhile
        if (presses++ < 3)
            form_->SSToolBars_ToolClick(QStringLiteral("ID_BtnPrint"));
        clock_.advance(ms);
    };
    service_ = std::make_unique<PrintingService>(d);
    form_->setPrinting(service_.get());
    state_.gbPrintCopyN = false;
    ASSERT_EQ(std::system("lpadmin -d qvtest"), 0);
    form_->AddDoc(makeJob("once", 1), "once");
    form_->AddDoc(makeJob("twice", 1), "twice");
    form_->SSToolBars_ToolClick(QStringLiteral("ID_BtnPrint"));
    EXPECT_GT(presses, 0);
    EXPECT_EQ(server_->jobIds().size(), 2u);
    EXPECT_FALSE(state_.printWaiting);
    EXPECT_TRUE(logHas("frmPreview.PrintProc -- a print is in progress, the command is ignored"));
}

TEST_F(PrintCommandsTest, ProgressFormCancelsUntilItIsLoadedAgain) {
    frmDialog& form = service_->progressForm();
    form.showForm();
    form.setStatus("Printing Copy 1 of 3\nreport\n\nPage 1");
    EXPECT_EQ(form.lblStatus()->text().toStdString(), "Printing Copy 1 of 3\nreport\n\nPage 1");
    EXPECT_FALSE(form.Canceled());
    form.cmdCancel()->click();
    EXPECT_TRUE(form.Canceled());
    form.showForm();  // still loaded: stays cancelled
    EXPECT_TRUE(form.Canceled());
    form.unloadForm();
    form.showForm();
    EXPECT_FALSE(form.Canceled());
    EXPECT_TRUE(logHas("frmDialog.Canceled -- true"));
}

}  // namespace
}  // namespace qv::printing::test
