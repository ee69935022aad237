// The options dialog opened from a real tray: Xvfb, the tray host trayer, the real
// Quorvex.EXE. A double click on its tray icon opens the dialog; switching "Preview
// with Quorvex" on and pressing OK makes the next job open the previewer, where the
// job before the change did not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QWidget>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Client/core/AppState.h"
#include "Client/core/ModuleIni.h"
#include "Client/core/Settings.h"
#include "Client/options/ui/frmOptDlg.h"
#include "tests/e2e_client/ClientProcess.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/x11/Windows.h"
#include "tests/support/x11/XvfbMain.h"

namespace {

using qv::test::Child;
using qv::test::click;
using qv::test::eventually;
using qv::test::geometryOf;
using qv::test::Geometry;
using qv::test::run;
using qv::test::windowNamed;

void writeJob(const std::string& spool, const std::string& base) {
    const QString pdf = QString::fromStdString(spool + "." + base + ".tmp");
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        for (int i = 0; i < 40; ++i) painter.drawText(200, 300 + 200 * i, QStringLiteral("Line %1 of the job").arg(i));
    }
    std::ofstream(spool + base + ".pcf") << "[Job]\r\nname=" << base << "\r\n";
    // The document appears whole, as the driver publishes it.
    std::rename(pdf.toStdString().c_str(), (spool + base + ".ppf").c_str());
}


TEST(OptionsTray, ADoubleClickOnTheTrayIconOpensTheDialogAndTheNextJobFollowsTheSavedChoice) {
    qv::test::TempHome home;
    std::filesystem::create_directories(home.root + "/logs");
    qv::test::PrivateSessionBus bus;
    std::string err;
    ASSERT_TRUE(bus.start(&err)) << err;
    qv::reg::HiveRegistry registry(home.hives());
    qv::Settings settings(registry);
    settings.SaveSetting(qv::kApp, qv::kSectionSettings, "RDPPath", home.root + "/");
    settings.SaveSetting(qv::kApp, qv::kSectionSettings, "Path", home.spool);
    settings.SaveSetting(qv::kApp, qv::kSectionSettings, "Debug", "1");
    // No remote-display client here: the RDP components keep the program running.
    settings.SaveSetting(qv::kApp, qv::kSectionSettings, "RDP", "1");
    // Jobs open in the external viewer (a program that takes the document and ends at
    // once, as a viewer handing it to its running instance does): the previewer stays away.
    settings.SaveSetting(qv::kApp, qv::kSectionViewer, "Action", "2");
    registry.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Classes\\AcroExch.Document\\shell\\open\\command",
                      qv::reg::Value::text("", "\"/bin/true\" \"%1\""), true);
    settings.SaveSetting(qv::kApp, qv::kSectionViewer, "View", "0");
    registry.setValue(qv::reg::Root::LocalMachine, qv::kMachineKey, qv::reg::Value::dword("MinTransFileSize", 64),
                      true);

    auto env = qv::test::homeEnvironment(home);
    env["QT_QPA_PLATFORM"] = "xcb";
    env["LANG"] = "C";
    env["LC_ALL"] = "C";
    env.erase("LC_MESSAGES");
    Child trayer;
    ASSERT_TRUE(trayer.start("/usr/bin/trayer",
                             {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "200",
                              "--heighttype", "pixel", "--height", "32"},
                             env));
    ASSERT_TRUE(eventually([] { return !run("xdotool search --classname '^panel$' 2>/dev/null").empty(); }));
    Child client;
    ASSERT_TRUE(client.start(QUORVEX_EXE, {}, env));
    std::string icon;
    ASSERT_TRUE(eventually([&] {
        icon = run("xdotool search --onlyvisible --classname '^Quorvex.EXE$' 2>/dev/null");
        return !icon.empty();
    })) << "no tray icon was embedded";
    icon = icon.substr(0, icon.find('\n'));

    // The first job: no previewer.
    writeJob(home.spool, "first");
    ASSERT_TRUE(eventually([&] {
        const std::string logs = qv::test::logsIn(home.root + "/logs/");
        const size_t open = logs.find("The DDE command is = [FileOpenEx(");
        return open != std::string::npos &&
               logs.find("Adobe should be executing the command now", open) != std::string::npos;
    })) << qv::test::logsIn(home.root + "/logs/");
    EXPECT_EQ(windowNamed("Quorvex Preview"), "");

    // A double click on the icon opens the dialog.
    const Geometry ig = geometryOf(icon);
    click(ig.x + ig.w / 2, ig.y + ig.h / 2, 2);
    std::string dialog;
    ASSERT_TRUE(eventually([&] { return !(dialog = windowNamed("Settings")).empty(); }))
        << qv::test::logsIn(home.root + "/logs/");
    const Geometry dg = geometryOf(dialog);

    // Where its controls are: the same dialog laid out here, on the same server and fonts.
    qv::AppState state;
    const qv::ModuleIni ini = qv::ModuleIni::at("");
    qv::options::OptDlgLogic::Dependencies deps;
    deps.settings = &settings;
    deps.state = &state;
    deps.moduleIni = &ini;
    qv::options::frmOptDlg twin(deps);
    twin.Form_Load();
    twin.setAttribute(Qt::WA_DontShowOnScreen);
    twin.show();  // lays the controls out without a window on the screen
    QCoreApplication::processEvents();
    ASSERT_EQ(twin.width(), dg.w);
    ASSERT_EQ(twin.height(), dg.h);
    auto at = [&](const char* name) {
        QWidget* w = twin.control(QLatin1String(name));
        const QPoint p = w->mapTo(&twin, QPoint(12, w->height() / 2));
        return QPoint(dg.x + p.x(), dg.y + p.y());
    };
    const QPoint option = at("optPrintOption1");
    click(option.x(), option.y());
    ASSERT_TRUE(eventually([&] { return geometryOf(dialog).h == dg.h; }));
    const QPoint ok = at("cmdOK");
    click(ok.x(), ok.y());
    ASSERT_TRUE(eventually([&] { return windowNamed("Settings").empty(); }));
    EXPECT_EQ(settings.GetSetting(qv::kApp, qv::kSectionViewer, "Action", ""), "1");
    EXPECT_EQ(settings.GetSetting(qv::kApp, qv::kSectionViewer, "View", ""), "0");

    // The next job opens the previewer.
    writeJob(home.spool, "second");
    EXPECT_TRUE(eventually([] { return !windowNamed("Quorvex Preview").empty(); }))
        << qv::test::logsIn(home.root + "/logs/");

    client.signal(SIGTERM);
    EXPECT_TRUE(client.waitFor().has_value());
    trayer.signal(SIGTERM);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::setenv("LANG", "C", 1);
    ::setenv("LC_ALL", "C", 1);
    return qv::test::runTestsOnPrivateX<QApplication>(argc, argv);
}
