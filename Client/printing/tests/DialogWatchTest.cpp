// The print-dialog watch on real Qt windows (offscreen): a dialog titled "Print" is
// activated once, later only raised, and left alone while the user works in a window
// it opened.
#include <QDialog>
#include <QMainWindow>
#include <QTest>

#include "Client/printing/DialogWatch.h"
#include "Client/printing/qt/QtWindowSystem.h"
#include "Client/printing/tests/PrintingFixture.h"

namespace qv::printing::test {
namespace {

// Adds a counter for log lines and a helper that makes a window active on the real Qt window
// system.
class DialogWatchTest : public PrintingTest {
  protected:
    // Counts the log lines that contain text; the tests use it to count watch ticks and their
    // steps.
    int linesWith(const std::string& text) const {
        int n = 0;
        for (const auto& l : logLines())
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    void activate(QWidget& w) {
        w.show();
        w.activateWindow();
        // An ASSERT in a void helper ends only the helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    QtWindowSystem windows_;
};

TEST_F(DialogWatchTest, NewDialogIsActivatedOnceThenKeptInFront) {
    QMainWindow other;
    other.setWindowTitle("Another program");
    QDialog dialog;
    dialog.setWindowTitle("Print");
    dialog.show();
    activate(other);
    DialogWatch watch(windows_, clock_);
    watch.startWatch();
    // Each 500 ms advance of the virtual clock is expected to run one tick: two advances give two
    // BEGIN lines.
    clock_.advance(500);
    const auto id = reinterpret_cast<WindowId>(&dialog);
    EXPECT_EQ(watch.lastDialog(), id);
    EXPECT_EQ(linesWith("TimerProc -- Set Dialog "), 1);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    activate(other);  // the remote application comes in front again
    clock_.advance(500);
    EXPECT_EQ(linesWith("TimerProc -- Print dialog found = "), 2);
    EXPECT_EQ(linesWith("TimerProc -- Set Dialog "), 1);  // raised, not activated again
    watch.stopWatch();
    // After stopWatch, 5000 ms more bring no further tick and leave no timer running.
    clock_.advance(5000);
    EXPECT_EQ(linesWith("TimerProc -- BEGIN"), 2);
    EXPECT_EQ(clock_.activeTimers(), 0);
}

TEST_F(DialogWatchTest, WindowOpenedByTheDialogIsLeftAlone) {
    QDialog dialog;
    dialog.setWindowTitle("Print");
    dialog.show();
    QDialog sheet(&dialog);
    sheet.setWindowTitle("Printer properties");
    // The active window is a child of the Print dialog, so the watch finds the dialog but neither
    // takes focus nor records it, and lastDialog stays 0.
    activate(sheet);
    DialogWatch watch(windows_, clock_);
    watch.TimerProc();
    EXPECT_EQ(linesWith("TimerProc -- Print dialog found = "), 1);
    EXPECT_EQ(linesWith("TimerProc -- Set Dialog "), 0);
    EXPECT_EQ(watch.lastDialog(), 0u);
    EXPECT_TRUE(sheet.isActiveWindow());
}

TEST_F(DialogWatchTest, WithoutDialogOnlyBeginAndEnd) {
    QDialog notPrint;
    // The watch matches on the title "Print" alone, so this visible dialog is ignored.
    notPrint.setWindowTitle("Save As");
    notPrint.show();
    DialogWatch watch(windows_, clock_);
    watch.TimerProc();
    EXPECT_EQ(linesWith("TimerProc -- BEGIN"), 1);
    EXPECT_EQ(linesWith("TimerProc -- END"), 1);
    EXPECT_EQ(linesWith("TimerProc -- Print dialog found"), 0);
}

}  // namespace
}  // namespace qv::printing::test
