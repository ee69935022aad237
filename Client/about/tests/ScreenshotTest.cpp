// Real windows under a private X server: the About box and the help window in
// English and French. The pictures are kept under the build's artifacts/ (the
// folder is the first argument); each must show the window's own colours, not an
// empty screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Client/about/core/Help.h"
#include "Client/about/ui/HelpWindow.h"
#include "Client/about/ui/frmAbout.h"
#include "Client/core/Settings.h"
#include "platform/registry/Registry.h"
#include "platform/system/Language.h"
#include "tests/support/desktop/PrivateDesktop.h"
#include "tests/support/x11/XvfbMain.h"

namespace {

// This is the folder for saved pictures, set by main from the first remaining argument before the
// tests run.
std::string gFolder;

// Distinct colours inside the rectangle: a drawn window has many, an empty screen one.
int colours(const QImage& image, const QRect& area) {
    // Samples every second pixel in both directions, a quarter of the area, after clipping the
    // area to the image. That is enough to tell a drawn window from an empty screen.
    QSet<QRgb> seen;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        for (int x = r.left(); x <= r.right(); x += 2) {
            seen.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(seen.size());
}

QImage grab(QWidget* w) {
    QImage picture;
    // Makes up to 40 tries 50 ms apart, about 2 seconds, for the window to be drawn. The last grab
    // is returned even if it never passes, and the caller's own check then fails.
    for (int attempt = 0; attempt < 40; ++attempt) {
        QTest::qWait(50);
        // grabWindow(0) takes the whole screen, so callers cut the window out by its global
        // position.
        picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect area(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (colours(picture, area) > 20) {
            break;
        }
    }
    return picture;
}

void save(const QImage& picture, const QRect& area, const std::string& name) {
    QDir().mkpath(QString::fromStdString(gFolder));
    const QString path = QString::fromStdString(gFolder + "/" + name);
    // A 4-pixel margin around the window, clipped to the screen image, keeps the window's edge in
    // the picture.
    ASSERT_TRUE(picture.copy(area.adjusted(-4, -4, 4, 4).intersected(picture.rect())).save(path)) << name;
}

TEST(AboutAndHelpScreenshots, EnglishAndFrench) {
    for (const auto& [locale, tag] : {std::pair{"en_US.UTF-8", "en"}, std::pair{"fr_FR.UTF-8", "fr"}}) {
        qv::test::PrivateDesktop desk;
        qv::test::ScopedEnv lang("LC_ALL", locale);
        qv::reg::HiveRegistry registry{
            qv::reg::HiveLocations{desk.path("user.reg"), desk.path("machine.reg"), desk.path("config.reg")}};
        qv::Settings settings(registry);

        qv::about::frmAbout* about = qv::about::frmAbout::Show({&settings, nullptr, nullptr});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        about->move(20, 20);
        QImage picture = grab(about);
        // The area is taken after the move and the grab, so it matches where the box was drawn.
        const QRect aboutArea(about->mapToGlobal(QPoint(0, 0)), about->size());
        EXPECT_GT(colours(picture, aboutArea), 20) << tag;
        save(picture, aboutArea, std::string("about-") + tag + ".png");
        about->close();

        // The guide of the user's language, as the help opens it.
        const int language = qv::sys::languageFromEnvironment();
        const std::string programFolder =
            std::filesystem::path(QUORVEX_GUIDE_DIR).parent_path().string() + "/";
        // The help window is opened as the desktop host does, with the language's guide and
        // placement, so the picture shows what a user in that locale sees.
        qv::about::HelpWindow* help = qv::about::HelpWindow::Open(
            QString::fromStdString(qv::about::GuideIndex(programFolder, language)),
            qv::about::HelpPlacementFor(language));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
        EXPECT_NE(help->browser()->toPlainText().indexOf(std::string(tag) == "fr"
                                                             ? QString::fromUtf8("Guide de l'utilisateur")
                                                             : QStringLiteral("User's Guide")),
                  -1)
            << tag;
        picture = grab(help);
        const QRect helpArea(help->mapToGlobal(QPoint(0, 0)), help->size());
        // The help window must sit at the screen's origin with the language's width: 473 for
        // French and 443 for English.
        EXPECT_EQ(helpArea.topLeft(), QPoint(0, 0));
        EXPECT_EQ(helpArea.width(), std::string(tag) == "fr" ? 473 : 443);
        EXPECT_GT(colours(picture, helpArea), 20) << tag;
        save(picture, helpArea, std::string("help-") + tag + ".png");
        help->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv, so argv[1] is the first argument
    // left.
    gFolder = argc > 1 ? argv[1] : "artifacts";
    return qv::test::runTestsOnPrivateX<QApplication>(argc, argv);
}
