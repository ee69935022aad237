// The client's main window, progress window and message handler on the offscreen
// platform, with the test clock driving the spool watcher.
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QtTest/QtTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Client/app/frmMain.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/notify/ProgressMath.h"
#include "Client/core/startup/FolderOps.h"
#include "Client/core/startup/PrivateTemp.h"
#include "Client/core/startup/StartupFlags.h"
#include "Client/core/startup/tests/TempHome.h"
#include "Client/resources/StringTable.h"
#include "platform/bus/Bus.h"
#include "platform/clock/TestClock.h"
#include "platform/qt/MessageBoxMessages.h"
#include "tests/support/bus/PrivateBus.h"

using qv::test::TempHome;
namespace nt = qv::notify;

namespace {

// Collects each message text instead of opening a box, so a test can check that nothing was
// reported or what was.
class ShownMessages final : public qv::UserMessages {
  public:
    void show(const std::string& text, qv::MessageIcon) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// One client on its own hives and folders.
struct Client {
    // The registry lives on the temporary home's hives, and all settings are written before load()
    // so ReadStartupFlags picks them up. Debug is on because the log checks below read the log
    // file the client writes.
    explicit Client(bool firstRun = false) : registry(home.hives()), settings(registry) {
        settings.SaveSetting("QVD", "Settings", "Debug", "1");
        // No remote-display client on this machine: the RDP components stand in for it.
        settings.SaveSetting("QVD", "Settings", "RDP", "1");
        // A user's first run: no spool folder and no RDP folder stored yet.
        if (!firstRun) {
            // The stored spool path is what load() turns into state.gsSpoolPath, as the first test
            // checks.
            settings.SaveSetting("QVD", "Settings", "Path", home.spool);
            settings.SaveSetting("QVD", "Settings", "RDPPath", home.root + "/rdp/");
        }
    }
    ~Client() {
        // The form is destroyed first and the posted deferred deletes are run, so a progress
        // window queued with deleteLater goes before the home and registry it used. gbDebug is a
        // global and is reset so the next test starts without it.
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qv::gbDebug = false;
    }
    // closeOnSignals makes the form catch termination signals; listenOnBus makes it listen for
    // driver signals on the session bus. Both are off unless a test asks for them.
    void load(bool closeOnSignals = false, bool listenOnBus = false) {
        qv::startup::ReadStartupFlags(settings, state, "/opt/quorvex/");
        qv::app::frmMain::Dependencies deps;
        deps.settings = &settings;
        deps.state = &state;
        deps.clock = &clock;
        // The test clock is also the timer service, so the spool watcher's timers fire only when a
        // test calls clock.advance.
        deps.timers = &clock;
        deps.messages = &messages;
        deps.logFileName = "QVClient_test.log";
        deps.listenOnBus = listenOnBus;
        deps.closeOnSignals = closeOnSignals;
        form = std::make_unique<qv::app::frmMain>(deps);
        // The counters replace the real unload and options-dialog actions, so tests only count how
        // often each happens.
        form->setOnUnloaded([this] { ++unloads; });
        form->setOptionsDialog([this] { ++optionsShown; });
        form->Form_Load();
    }
    // Hands a message straight to the window procedure, the way a driver notification arrives, and
    // returns its result.
    int64_t send(uint32_t message, int64_t w = 0, int64_t l = 0) { return form->WindowProc(message, w, l); }
    const nt::ChannelMessageIds& ids() const { return form->messageIds(); }
    qv::app::frmProg* prog() {
        // Deferred deletes are flushed first so a window that was unloaded is truly destroyed. The
        // loader's form() is already null at that point.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return form->progress().form();
    }
    std::string label() {
        // A marker text instead of a crash when the window is gone, so a failing compare shows
        // why.
        return prog() ? prog()->Label1()->text().toStdString() : std::string("<no window>");
    }
    std::string log() const { return TempHome::read(home.root + "/QVClient_test.log"); }
    bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }
    // A taken job ends up as a .pdf in the private folder, so this list is the set of jobs the
    // watcher has claimed.
    std::vector<std::string> taken() const { return qv::startup::ListJobFiles(home.privateFolder(), ".pdf"); }

    TempHome home;
    qv::reg::HiveRegistry registry;
    qv::Settings settings;
    qv::AppState state;
    qv::TestClock clock;
    ShownMessages messages;
    std::unique_ptr<qv::app::frmMain> form;
    int unloads = 0;
    int optionsShown = 0;
};

}  // namespace

class ClientFormsTest : public QObject {
    Q_OBJECT

  private slots:
    void loadsHiddenWithMenuCaptionsAndWithoutATray() {
        Client c;
        // ExitOpt "0" is stored so the Exit entry, item 10, is checked as disabled below.
        c.settings.SaveSetting("QVD", "Settings", "ExitOpt", "0");
        c.load();
        QVERIFY(!c.form->isVisible());
        QVERIFY(!c.form->hasTrayIcon());  // the offscreen platform offers no tray
        QVERIFY(c.logged("frmMain.AddTrayIcon -- no system tray: running without a tray icon"));
        QVERIFY(c.logged("FrmMain.DoConfiguration"));
        auto& menu = c.form->trayMenu();
        // Items 2, 4 and 10 carry the string table captions 129, 180 and 123; items 11 and 12
        // exist but stay hidden.
        QCOMPARE(menu.item(2)->text().toStdString(), qv::res::loadString(129));
        QCOMPARE(menu.item(4)->text().toStdString(), qv::res::loadString(180));
        QVERIFY(!menu.item(5)->text().contains(QLatin1Char('-')));
        QCOMPARE(menu.item(10)->text().toStdString(), qv::res::loadString(123));
        QVERIFY(menu.item(2)->isEnabled());
        QVERIFY(!menu.item(10)->isEnabled());
        QVERIFY(!menu.item(11)->isVisible() && !menu.item(12)->isVisible());
        QCOMPARE(c.state.gsSpoolPath, c.home.spool);
        // Loading also starts the spool watcher, with no message shown to the user.
        QVERIFY(c.form->watcher().running());
        QVERIFY(c.messages.shown.empty());
    }

    void trayMenuCaptionsInTheLanguageOfTheSystem_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("captions");  // items 2, 4, 5 and 10
        QTest::newRow("English") << QStringLiteral("en_GB.UTF-8")
                                 << QStringList{"Settings", "Help Topics", "About ", "E&xit"};
        QTest::newRow("French") << QStringLiteral("fr_FR.UTF-8")
                                << QStringList{"Paramètres", "Rubriques d'aide", "À propos de ", "&Quitter"};
        QTest::newRow("French-Canadian")
            << QStringLiteral("fr_CA.UTF-8")
            << QStringList{"Paramètres", "Rubriques d'aide", "À propos de ", "&Quitter"};
        QTest::newRow("any other language")
            << QStringLiteral("de_DE.UTF-8") << QStringList{"Settings", "Help Topics", "About ", "E&xit"};
    }
    void trayMenuCaptionsInTheLanguageOfTheSystem() {
        QFETCH(QString, locale);
        QFETCH(QStringList, captions);
        // LC_ALL is saved and put back before any compare. QCOMPARE returns from the function when
        // it fails, so a failure cannot leave the locale changed for later tests.
        QByteArray saved = qgetenv("LC_ALL");
        qputenv("LC_ALL", locale.toUtf8());
        Client c;
        c.load();
        auto& menu = c.form->trayMenu();
        QStringList shown;
        // Only items 2, 4, 5 and 10 carry captions; items 3 and 6 are checked below as visible
        // separators.
        for (int index : {2, 4, 5, 10}) {
            shown << menu.item(index)->text();
        }
        if (saved.isNull()) {
            qunsetenv("LC_ALL");
        } else {
            qputenv("LC_ALL", saved);
        }
        QCOMPARE(shown, captions);
        for (int index : {3, 6}) {
            QVERIFY(menu.item(index)->isSeparator() && menu.item(index)->isVisible());
        }
    }

    void trayMenuEnablingRules_data() {
        QTest::addColumn<QString>("settingsOpt");
        QTest::addColumn<QString>("exitOpt");
        // Each "0" locks its entry. The defaults row stores nothing at all, and both entries end
        // up enabled.
        QTest::newRow("defaults") << QString() << QString();
        QTest::newRow("settings locked") << QStringLiteral("0") << QStringLiteral("1");
        QTest::newRow("exit locked") << QStringLiteral("1") << QStringLiteral("0");
        QTest::newRow("both locked") << QStringLiteral("0") << QStringLiteral("0");
    }
    void trayMenuEnablingRules() {
        QFETCH(QString, settingsOpt);
        QFETCH(QString, exitOpt);
        Client c;
        // A null QString marks the defaults row, in which neither value is written.
        if (!settingsOpt.isNull()) {
            c.settings.SaveSetting("QVD", "Settings", "SettingsOpt", settingsOpt.toStdString());
            c.settings.SaveSetting("QVD", "Settings", "ExitOpt", exitOpt.toStdString());
        }
        c.load();
        auto& menu = c.form->trayMenu();
        // Any stored value other than "0", including none, counts as on.
        const bool settingsOn = settingsOpt != QStringLiteral("0");
        QCOMPARE(menu.item(2)->isEnabled(), settingsOn);
        QCOMPARE(menu.item(10)->isEnabled(), exitOpt != QStringLiteral("0"));
        for (int index : {4, 5}) {
            QVERIFY(menu.item(index)->isEnabled());
        }

        // The Settings entry reads the value again when chosen.
        c.settings.SaveSetting("QVD", "Settings", "SettingsOpt", settingsOn ? "0" : "1");
        c.form->mConfig_Click(2);
        QCOMPARE(menu.item(2)->isEnabled(), !settingsOn);
        // The dialog opens only when the value just read is on, so it opens exactly when the value
        // at load was off.
        QCOMPARE(c.optionsShown, settingsOn ? 0 : 1);

        // The right button shows the menu only with SettingsOpt on, and its Settings
        // entry only while no previewer is open.
        c.settings.SaveSetting("QVD", "Settings", "SettingsOpt", settingsOn ? "1" : "0");
        for (bool previewer : {true, false}) {
            c.state.previewerVisible = previewer;
            // The tray callback carries the mouse message in lParam.
            c.send(nt::WM_TRAYCALLBACK, 0, nt::WM_RBUTTONUP);
            QCOMPARE(menu.isVisible(), settingsOn);
            if (settingsOn) {
                QCOMPARE(menu.item(2)->isEnabled(), !previewer);
            }
            // The menu is hidden again so the next pass starts with it closed.
            menu.hide();
        }
    }

    void firstRunStartsTheSetUpProgramToRestoreDefaults() {
        // With firstRun set no Path or RDPPath is stored, which is what marks a first run.
        Client c(true);
        // An installation folder with the defaults file and a set-up program that
        // notes how it was started.
        std::string install = c.home.root + "/install/";
        std::filesystem::create_directories(install);
        TempHome::write(install + "Quorvex.reg", 10);
        std::string started = c.home.root + "/presetter-args";
        {
            std::ofstream script(install + "Presetter.EXE");
            // The script writes to a temporary name and then renames it, so the polling check
            // below never sees a half-written file.
            script << "#!/bin/sh\necho \"$@\" > '" << started << ".tmp' && mv '" << started << ".tmp' '"
                   << started << "'\n";
        }
        ::chmod((install + "Presetter.EXE").c_str(), 0755);
        // InstallPath under the machine hive tells the client where the defaults file and the
        // set-up program are.
        c.registry.createKey(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client");
        c.registry.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                            qv::reg::Value::text("InstallPath", install), true);
        c.load();
        // The set-up program runs on its own, so the check polls while the event loop runs.
        QTRY_VERIFY(TempHome::exists(started));
        QCOMPARE(TempHome::read(started), std::string("/DOIT\n"));
        QCOMPARE(c.messages.shown, std::vector<std::string>{});
        // The viewer position is reset to "0" even though the set-up program here imports nothing.
        QCOMPARE(c.settings.GetSetting("QVD", "Viewer", "Left", "x"), std::string("0"));
        // The restore runs before the log is opened, so its lines are not in it.
        QVERIFY(!c.logged("Presetter vsPath"));
        QVERIFY(c.logged("FrmMain.DoConfiguration"));
    }

    void secondStartIsNotAFirstRun() {
        Client c;  // RDPPath is set
        c.load();
        QVERIFY(c.messages.shown.empty());
        // The "x" fallback comes back, so Top was never written: no restore ran.
        QCOMPARE(c.settings.GetSetting("QVD", "Viewer", "Top", "x"), std::string("x"));
    }

    void firstRunRestoresDefaultsBeforeTheLogOpens() {
        Client c(true);
        c.load();
        // No InstallPath on this machine: the restore reports it and still resets the position.
        QVERIFY(!c.messages.shown.empty());
        QVERIFY(c.messages.shown[0].find("InstallPath") != std::string::npos);
        // Without InstallPath the restore shows a message naming it, and the viewer position is
        // still reset.
        QCOMPARE(c.settings.GetSetting("QVD", "Viewer", "Top", "x"), std::string("0"));
        QVERIFY(!c.logged("BEGIN - Presetter"));
        QVERIFY(c.logged("FrmMain.DoConfiguration"));
    }

    void progressOfALargeTransfer() {
        Client c;
        c.load();
        // The file-begin message carries the transfer size in wParam and returns 0. At 200000
        // bytes the window appears at once with a 1% label.
        QCOMPARE(c.send(c.ids().fileBegin, 200000), int64_t(0));
        QVERIFY(c.state.gbVCTransferInProcess);
        QVERIFY(c.prog() && c.prog()->isVisible());
        QCOMPARE(c.prog()->windowTitle(), QStringLiteral("Quorvex"));
        QCOMPARE(c.label(), std::string("Spooling - 1% completed"));
        for (int i = 1; i <= 19; ++i) {
            c.send(c.ids().fileFlow, 10000);
            QCOMPARE(c.form->WindowProc(0x7FFF, 0, 0), int64_t(0));  // unknown messages pass through
            // For this size the bar's Max is 19, so step i shows PercentCompleted(i, 19). Step 1
            // is 5%, and step 19 is 100%.
            QCOMPARE(c.label(), nt::SpoolingLabel(nt::PercentCompleted(i, 19)));
            QCOMPARE(c.prog()->progVal(), i);
        }
        QCOMPARE(c.form->progress().form()->progBar().Max, 19);
        QCOMPARE(c.label(), std::string("Spooling - 100% completed"));
        // Step 20 goes past Max 19, so the bar's completion callback unloads the window.
        c.send(c.ids().fileFlow, 10000);  // the twentieth passes the maximum
        QVERIFY(c.prog() == nullptr);
        c.send(c.ids().fileFlow, 10000);  // no window to update any more
        QVERIFY(c.prog() == nullptr);
        // The transfer flag belongs to the transfer, not to the window; only file-end clears it.
        QVERIFY(c.state.gbVCTransferInProcess);
        c.send(c.ids().fileEnd, 0, 200000);
        QVERIFY(!c.state.gbVCTransferInProcess);
        QVERIFY(c.logged("WM_FILEBEGIN(...) wParam = 200000"));
        QVERIFY(c.logged("WM_FILEFLOW(...):  wParam = 10000 mLngRounds = 19"));
        QVERIFY(c.logged("WM_FILEEND(...)"));
    }

    void firstLabelAfterTheFirstIncrementIsFivePercent() {
        Client c;
        c.load();
        c.send(c.ids().fileBegin, 200000);
        c.send(c.ids().fileFlow, 10000);
        QCOMPARE(c.label(), std::string("Spooling - 5% completed"));
        // After the first flow the form holds two QProgressBar children.
        QCOMPARE(c.form->progress().form()->findChildren<QProgressBar*>().size(), qsizetype(2));
        // File-end drops the window even though the bar never reached its maximum.
        c.send(c.ids().fileEnd);
        QVERIFY(c.prog() == nullptr);
    }

    void noProgressWindow_data() {
        QTest::addColumn<QString>("showProgBar");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("flagAfterEnd");
        // For both small sizes the flag reads false during the transfer and true again after
        // file-end. With ShowProgBar "0" it stays false throughout.
        QTest::newRow("1000-byte transfer") << QStringLiteral("1") << 1000 << true;
        QTest::newRow("2047-byte transfer") << QStringLiteral("1") << 2047 << true;
        QTest::newRow("ShowProgBar 0") << QStringLiteral("0") << 200000 << false;
    }
    void noProgressWindow() {
        QFETCH(QString, showProgBar);
        QFETCH(int, size);
        QFETCH(bool, flagAfterEnd);
        Client c;
        c.settings.SaveSetting("QVD", "Settings", "ShowProgBar", showProgBar.toStdString());
        c.load();
        c.send(c.ids().fileBegin, size);
        QVERIFY(c.prog() == nullptr);
        QVERIFY(c.state.gbVCTransferInProcess);
        QVERIFY(!c.state.gbShowProgressBar);
        // A flow message without a window creates none; the loader is never loaded.
        c.send(c.ids().fileFlow, 500);
        QVERIFY(c.prog() == nullptr);
        QVERIFY(c.form->progress().form() == nullptr);
        c.send(c.ids().fileEnd);
        QVERIFY(!c.state.gbVCTransferInProcess);
        QCOMPARE(c.state.gbShowProgressBar, flagAfterEnd);
    }

    void pauseLetsTheTrayDoubleClickOpenTheOptionsOnce() {
        Client c;
        // With SettingsOpt "0" a tray double click normally opens nothing.
        c.settings.SaveSetting("QVD", "Settings", "SettingsOpt", "0");
        c.load();
        c.send(nt::WM_TRAYCALLBACK, 0, nt::WM_LBUTTONDBLCLK);
        QCOMPARE(c.optionsShown, 0);
        c.send(nt::WM_KEYDOWN, nt::VK_PAUSE);
        // A Pause followed by any other key leaves the double click blocked.
        c.send(nt::WM_KEYDOWN, 'A');  // any other key clears it again
        c.send(nt::WM_TRAYCALLBACK, 0, nt::WM_LBUTTONDBLCLK);
        QCOMPARE(c.optionsShown, 0);
        // A real Qt key press works like WM_KEYDOWN. Activating the application returns 0 and does
        // not clear the Pause.
        QTest::keyClick(c.form.get(), Qt::Key_Pause);
        QVERIFY(c.form->WindowProc(nt::WM_ACTIVATEAPP, 1, 0) == 0);
        c.send(nt::WM_TRAYCALLBACK, 0, nt::WM_LBUTTONDBLCLK);
        QCOMPARE(c.optionsShown, 1);
        // The Pause grants a single opening; the second double click is blocked again.
        c.send(nt::WM_TRAYCALLBACK, 0, nt::WM_LBUTTONDBLCLK);
        QCOMPARE(c.optionsShown, 1);
        // Right button with SettingsOpt off: no menu.
        c.send(nt::WM_TRAYCALLBACK, 0, nt::WM_RBUTTONUP);
        QVERIFY(!c.form->trayMenu().isVisible());
    }

    void trayClicksWithSettingsOn() {
        Client c;
        c.load();
        c.send(nt::WM_TRAYCALLBACK, 0, nt::WM_LBUTTONDBLCLK);
        QCOMPARE(c.optionsShown, 1);
        // While a previewer is visible a double click opens nothing. The right-click menu still
        // shows, with Settings disabled.
        c.state.previewerVisible = true;
        c.send(nt::WM_TRAYCALLBACK, 0, nt::WM_LBUTTONDBLCLK);
        QCOMPARE(c.optionsShown, 1);  // not over an open previewer
        c.send(nt::WM_TRAYCALLBACK, 0, nt::WM_RBUTTONUP);
        QVERIFY(c.form->trayMenu().isVisible());
        QVERIFY(!c.form->trayMenu().item(2)->isEnabled());
        c.form->trayMenu().hide();
    }

    void closeRequestsEndTheClientAtTheNextTick_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("WM_CLOSE") << 0;
        QTest::newRow("WM_QUORVEX_VCCLOSE") << 1;
        // The three rows are the close message, the channel's close message and closing the window
        // directly; each must take the same deferred path.
        QTest::newRow("window closed") << 2;
    }
    void closeRequestsEndTheClientAtTheNextTick() {
        QFETCH(int, how);
        Client c;
        c.load();
        // The private folder is created and a job is placed in it, to show that cleanup waits for
        // the unload.
        QCOMPARE(qv::startup::CreatPrivateTemp(), c.home.privateFolder());
        TempHome::write(c.home.privateFolder() + "job.pdf", 10);
        if (how == 0) {
            c.send(nt::WM_CLOSE);
        } else if (how == 1) {
            c.send(c.ids().vcClose);
        } else {
            c.form->close();
        }
        // A close request only sets gbTERMINATE; nothing is unloaded or deleted until a timer
        // tick.
        QVERIFY(c.state.gbTERMINATE);
        QCOMPARE(c.unloads, 0);
        QVERIFY(TempHome::exists(c.home.privateFolder() + "job.pdf"));
        // A one-second advance runs the watcher's tick. The tick sees gbTERMINATE, unloads all
        // forms once and empties the private folder.
        c.clock.advance(1000);
        QCOMPARE(c.unloads, 1);
        QVERIFY(c.form->unloaded());
        QVERIFY(!TempHome::exists(c.home.privateFolder() + "job.pdf"));
        QVERIFY(c.logged("frmMain.LookForPPF_Timer -- gbTERMINATE is true"));
        QVERIFY(c.logged("frmMain.UnloadAllForms -- Form.Caption : Quorvex"));
        // Later ticks do not unload a second time.
        c.clock.advance(5000);
        QCOMPARE(c.unloads, 1);
    }

    void terminationSignalFromAnotherProgramEndsTheClientAtTheNextTick() {
        Client c;
        c.load(true);
        ::raise(SIGTERM);  // the handler only notes it; the event loop hands WM_CLOSE on
        // The flag is set from the event loop, not from the signal handler, so the check polls.
        QTRY_VERIFY(c.state.gbTERMINATE);
        QCOMPARE(c.unloads, 0);
        c.clock.advance(1000);
        QCOMPARE(c.unloads, 1);
        QVERIFY(c.logged("frmMain.LookForPPF_Timer -- gbTERMINATE is true"));
        // Once unloaded the program no longer catches the signal.
        struct sigaction now = {};
        ::sigaction(SIGTERM, nullptr, &now);
        QVERIFY(now.sa_handler == SIG_DFL);
    }

    void driverSignalsOnTheSessionBusReachTheHandler() {
        Client c;  // its home first: the bus keeps its socket in the temporary folder
        qv::test::PrivateSessionBus bus;
        std::string error;
        QVERIFY2(bus.start(&error), error.c_str());
        // Bus listening is asked for only after the private bus is up, so the form connects to it.
        c.load(false, true);
        QVERIFY(c.form->listening());
        qv::bus::MessageEmitter driver;
        // Bus messages are delivered through the event loop, so each effect is checked with a
        // polling compare.
        QVERIFY(driver.emit(qv::bus::Message::FileBegin, 200000, 0));
        QVERIFY(driver.emit(qv::bus::Message::FileFlow, 10000, 0));
        QTRY_COMPARE(c.label(), std::string("Spooling - 5% completed"));
        QVERIFY(c.state.gbVCTransferInProcess);
        QVERIFY(driver.emit(qv::bus::Message::FileEnd, 0, 200000));
        QTRY_VERIFY(!c.state.gbVCTransferInProcess);
        QVERIFY(c.prog() == nullptr);
        QVERIFY(driver.emit(qv::bus::Message::VcClose, 0, 0));
        QTRY_VERIFY(c.state.gbTERMINATE);
        c.clock.advance(1000);
        QCOMPARE(c.unloads, 1);
        // Unloading also stops listening on the bus.
        QVERIFY(!c.form->listening());
    }

    void withoutASessionBusTheWatcherStillTakesJobs() {
        Client c;
        qv::test::NoSessionBus none;
        c.load(false, true);
        // Without a session bus, listening fails with a logged error and the load still goes on.
        QVERIFY(!c.form->listening());
        QVERIFY(
            c.logged("ERROR - frmMain.Form_Load -- no session bus, channel notifications will not arrive"));
        // A .ppf with its .pcf forms one job; the next one-second tick takes it into the private
        // folder.
        TempHome::write(c.home.spool + "doc.ppf", 4096);
        TempHome::write(c.home.spool + "doc.pcf", 10);
        c.clock.advance(1000);
        QCOMPARE(c.taken().size(), size_t(1));
    }

    void exitMenuCleansAndCloses() {
        Client c;
        c.load();
        TempHome::write(c.home.spool + "waiting.ppf", 10);
        TempHome::write(c.home.spool + "waiting.pcf", 10);
        TempHome::write(c.home.spool + "orphan.pcf", 10);
        TempHome::write(c.home.spool + "keep.pdf", 10);
        // Item 10 is Exit. The spool folder is cleaned at once, but gbTERMINATE is set through the
        // event loop, hence the polling check below.
        c.form->mConfig_Click(10);
        // A job that waits is kept for the next start; a settings file without its
        // document is no job and goes.
        QVERIFY(TempHome::exists(c.home.spool + "waiting.ppf"));
        QVERIFY(TempHome::exists(c.home.spool + "waiting.pcf"));
        QVERIFY(!TempHome::exists(c.home.spool + "orphan.pcf"));
        QVERIFY(TempHome::exists(c.home.spool + "keep.pdf"));
        QTRY_VERIFY(c.state.gbTERMINATE);
        c.clock.advance(1000);
        QCOMPARE(c.unloads, 1);
        QVERIFY(c.logged("frmMain.mConfig_Click(Exit)"));
    }

    void menuItemsOfPartsNotYetBuilt() {
        Client c;
        c.load();
        // An empty options callback makes the Settings click log a line instead of opening
        // anything. Help and About clicks are logged as well.
        c.form->setOptionsDialog({});
        c.form->mConfig_Click(2);
        c.form->mConfig_Click(4);
        c.form->mConfig_Click(5);
        QVERIFY(c.logged("frmMain.mConfig_Click(Menu)"));
        QVERIFY(c.logged("frmMain.mConfig_Click -- the options dialog is not available in this version"));
        QVERIFY(c.logged("frmMain.mConfig_Click(Show Help)"));
        QVERIFY(c.logged("frmMain.mConfig_Click(Show Form About)"));
    }

    // The end of a transfer brings a tick at once: the job is taken long before the
    // next one-second tick.
    void endOfTransferTakesTheJobAtOnce() {
        Client c;
        c.load();
        // The job files are written between file-begin and file-end, as a real transfer leaves
        // them.
        c.send(c.ids().fileBegin, 4096);
        TempHome::write(c.home.spool + "doc.ppf", 4096);
        TempHome::write(c.home.spool + "doc.pcf", 10);
        c.send(c.ids().fileEnd, 0, 4096);
        // One millisecond is enough because file-end schedules a tick at once. The number in the
        // taken name comes from the test clock's time.
        c.clock.advance(1);
        QCOMPARE(c.taken(), std::vector<std::string>{"doc 2612052222001.pdf"});
    }

    void lostEndOfTransferRepairedByTheWatcher() {
        Client c;
        c.load();
        // No file-end follows, so only the watcher can notice that the transfer is over.
        c.send(c.ids().fileBegin, 200000);
        QVERIFY(c.prog() != nullptr);
        TempHome::write(c.home.spool + "doc.ppf", 4096);
        TempHome::write(c.home.spool + "doc.pcf", 10);
        // On the one-second tick the watcher finds the finished job files, clears the transfer
        // flag and drops the window, but takes nothing on that tick.
        c.clock.advance(1000);
        QVERIFY(!c.state.gbVCTransferInProcess);
        QVERIFY(c.prog() == nullptr);
        QVERIFY(c.taken().empty());
        // The repaired job is taken at the tick after, which comes straight away.
        c.clock.advance(1);
        QCOMPARE(c.taken(), std::vector<std::string>{"doc 2612052222011.pdf"});
        // The job's .pcf moves into the private folder beside its .pdf, under the same stamped
        // name.
        QVERIFY(TempHome::exists(c.home.privateFolder() + "doc 2612052222011.pcf"));
    }

    // A message box opens over the program's window it belongs to, not in the middle of
    // the screen.
    void messageBoxOpensOverItsWindow() {
        QWidget window;
        window.setGeometry(40, 60, 320, 240);
        window.show();
        // The window is shown and activated first, so it is the window the message box attaches
        // to.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        qv::qt::MessageBoxMessages messages;
        messages.show("Over the window", qv::MessageIcon::Information);
        QMessageBox* box = nullptr;
        // show() returns nothing, so the box is found among the top-level widgets by its text.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->text() == "Over the window")
                box = b;
        }
        QVERIFY(box != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // The box is parented to the active window, and its centre must lie inside that window's
        // frame.
        QCOMPARE(box->parentWidget(), &window);
        const QPoint centre = box->frameGeometry().center();
        QVERIFY2(window.frameGeometry().contains(centre),
                 qPrintable(QString("box at %1,%2").arg(centre.x()).arg(centre.y())));
        box->close();
    }
};

// QTEST_MAIN creates the QApplication that the widgets in every test need.
QTEST_MAIN(ClientFormsTest)
#include "ClientFormsTest.moc"
