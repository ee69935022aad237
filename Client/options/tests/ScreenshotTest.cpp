// Real windows under Xvfb: the options dialog, each tab in English and the Advanced
// tab in French-Canadian, kept as pictures in the build folder's artifacts/ (the
// folder is the first argument). Every text must fit its control and the window
// must fit a 1024x768 screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <cstdio>

#include "Client/options/ui/frmOptDlg.h"
#include "OptionsFixture.h"
#include "tests/support/x11/XvfbMain.h"

namespace qv::options {
namespace {

QString gFolder;

// Texts that do not fit their control, as "name: text".
QStringList cutOff(QWidget& root) {
    QStringList out;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisible()) {
            continue;
        }
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && !l->wordWrap()) {
            text = l->text();
        } else {
            continue;
        }
        if (!text.isEmpty() && w->width() < w->sizeHint().width()) {
            out << w->objectName() + QStringLiteral(": ") + text;
        }
    }
    return out;
}

TEST(OptionsScreenshot, EachTabReadableAndInsideTheScreen) {
    struct Shot {
        int language;
        int tab;
        const char* file;
    } shots[] = {
        {1033, kTabGeneral, "options-general-en.png"},
        {1033, kTabAdvanced, "options-advanced-en.png"},
        {1033, kTabBandwidth, "options-bandwidth-en.png"},
        {3084, kTabAdvanced, "options-advanced-fr-CA.png"},
    };
    QDir().mkpath(gFolder);
    for (const Shot& s : shots) {
        test::OptionsEnv env;
        env.set(kSectionSettings, "BWThrottleOptBtn", "1");
        env.set(kSectionSettings, "Path", env.dir.path() + "/");
        auto deps = env.deps();
        deps.language = s.language;
        frmOptDlg dlg(deps);
        dlg.Form_Load();
        dlg.move(40, 30);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        qobject_cast<QTabWidget*>(dlg.control(QStringLiteral("tabs")))->setCurrentIndex(s.tab);
        // A tip for the first control of the tab.
        const char* tipped[] = {"optPrintOption1", "chkExitOpt", "PVNumPacketSize"};
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(dlg.control(QLatin1String(tipped[s.tab])), &enter);
        QWidget* tip = dlg.control(QStringLiteral("fraTip"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return tip->isVisible(); }, 5000));
        QTest::qWait(100);

        const QRect frame = dlg.frameGeometry();
        EXPECT_LE(frame.width(), 1024) << s.file;
        EXPECT_LE(frame.height(), 768) << s.file;
        EXPECT_TRUE(cutOff(dlg).isEmpty()) << s.file << ": " << cutOff(dlg).join(QStringLiteral("; ")).toStdString();
        const QImage picture =
            QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .toImage();
        const QString path = gFolder + QLatin1Char('/') + QLatin1String(s.file);
        ASSERT_TRUE(picture.save(path)) << path.toStdString();
        dlg.logic().TakeAction(3);
    }
}

}  // namespace
}  // namespace qv::options

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qv::options::gFolder = QString::fromLocal8Bit(argc > 1 ? argv[1] : "artifacts");
    return qv::test::runTestsOnPrivateX<QApplication>(argc, argv);
}
