// One real window under Xvfb: the previewer with three documents of a multi-page PDF,
// the middle one current and one unticked. The picture is kept as a test artifact
// (the path is the first argument) and must show the document's page in the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <string>

#include "Client/previewer/ui/DocListWidget.h"
#include "Client/previewer/ui/DocumentDisplay.h"
#include "Client/previewer/ui/frmPreview.h"
#include "PreviewFixture.h"
#include "tests/support/x11/XvfbMain.h"

namespace {

std::string gPicture;

bool near(QRgb p, const QColor& c) {
    return std::abs(qRed(p) - c.red()) < 24 && std::abs(qGreen(p) - c.green()) < 24 &&
           std::abs(qBlue(p) - c.blue()) < 24;
}

// Share of the rectangle's pixels in a colour (the fixture's page colour by default).
double share(const QImage& image, const QRect& area, const QColor& colour = qv::preview::test::kPageColour) {
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty()) {
        return 0;
    }
    long hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            hits += near(image.pixel(x, y), colour) ? 1 : 0;
        }
    }
    return static_cast<double>(hits) / (static_cast<double>(r.width()) * r.height());
}

TEST(PreviewerScreenshot, ThreeDocumentsTheMiddleOneShown) {
    using namespace qv::preview;
    test::PreviewEnv env;
    env.setViewer("Width", "12000");
    env.setViewer("Height", "8250");
    env.setViewer("Top", "600");
    env.setViewer("Left", "600");
    env.setViewer("Zoom", "67");
    frmPreview* w = env.load();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->AddDoc(env.pdf("statement.pdf", 3), "Statement of account, March");
    w->AddDoc(env.pdf("report.pdf", 4), "Quarterly report for the board of directors, northern region");
    w->AddDoc(env.pdf("note.pdf", 2), "Delivery note");
    w->docList()->checkBox(0)->click();  // the first one unticked
    w->SetFileFocus(1);                  // the middle one current
    ASSERT_EQ(w->CurrentRow(), 1);
    ASSERT_EQ(w->display()->pageCount(), 4);

    QWidget* pane = w->viewPane();
    const QRect paneOnScreen(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    const QRect listOnScreen(w->docList()->mapToGlobal(QPoint(0, 0)), w->docList()->size());
    QImage picture;
    // Pages are drawn by a background renderer: wait (bounded) until one shows.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTest::qWait(50);
        picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (share(picture, paneOnScreen) > 0.10) {
            break;
        }
    }
    QDir().mkpath(QFileInfo(QString::fromStdString(gPicture)).absolutePath());
    ASSERT_TRUE(picture.save(QString::fromStdString(gPicture))) << gPicture;
    EXPECT_GT(share(picture, paneOnScreen), 0.10) << "the view pane shows no page: see " << gPicture;
    EXPECT_EQ(share(picture, listOnScreen), 0.0);  // the list pane is not painted over
    // The current row's highlight shows behind its name.
    const QRect middleRow(listOnScreen.topLeft() + QPoint(40, 18), QSize(listOnScreen.width() - 50, 18));
    EXPECT_GT(share(picture, middleRow, w->docList()->palette().color(QPalette::Highlight)), 0.3);
    // The three rows: names, ticks, the middle one highlighted.
    EXPECT_FALSE(w->docList()->checkBox(0)->isChecked());
    EXPECT_TRUE(w->docList()->checkBox(1)->isChecked());
    EXPECT_EQ(w->docList()->highlightedRow(), 1);
}

// A PDF that Debian ships, shown in a real window by each display engine: both
// pictures are kept beside the first one and must show the page alike.
TEST(PreviewerScreenshot, BothEnginesShowTheDebianTestPageAlike) {
    using namespace qv::preview;
    const std::string debianPdf = "/usr/share/cups/data/default-testpage.pdf";
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(debianPdf))) << "cups-filters is not installed";
    QImage panes[2];
    for (int engine = 0; engine < 2; ++engine) {
        test::PreviewEnv env;
        env.setViewer("Width", "12000");
        env.setViewer("Height", "9000");
        env.setViewer("Top", "600");
        env.setViewer("Left", "600");
        env.setViewer("Zoom", "67");
        env.setViewer("AcPDF", engine == 1 ? "1" : "0");
        env.viewerKnown = [] { return true; };
        frmPreview* w = env.load();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->AddDoc(debianPdf, "Printer test page");
        ASSERT_EQ(w->display()->message(), "");
        QWidget* pane = w->viewPane();
        const QRect paneOnScreen(pane->mapToGlobal(QPoint(0, 0)), pane->size());
        // Drawn when the picture of the pane stops changing and shows the page's colours.
        QImage last;
        int same = 0;
        for (int attempt = 0; attempt < 200 && same < 8; ++attempt) {
            QTest::qWait(50);
            const QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(paneOnScreen);
            const bool coloured = share(now, now.rect(), QColor(0, 174, 239)) > 0.001;  // the cyan disc
            same = now == last && coloured ? same + 1 : 0;
            last = now;
        }
        panes[engine] = last;
        const QString file = QString::fromStdString(gPicture).replace(
            QStringLiteral(".png"), engine == 1 ? QStringLiteral("-poppler.png") : QStringLiteral("-qtpdf.png"));
        ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(file)) << file.toStdString();
        EXPECT_EQ(same, 8) << "the page was not drawn: see " << file.toStdString();
        ASSERT_TRUE(w->Unload(true));
        test::PreviewEnv::settle();
    }
    const test::PictureDifference d = test::comparePictures(panes[0], panes[1]);
    EXPECT_TRUE(test::drawnAlike(d)) << "mean " << d.meanLevel << ", far " << d.farPixels;
    EXPECT_EQ(test::pageEdges(panes[0]), test::pageEdges(panes[1]));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gPicture = argc > 1 ? argv[1] : "artifacts/previewer.png";
    return qv::test::runTestsOnPrivateX<QApplication>(argc, argv);
}
