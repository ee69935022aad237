// The options dialog's window on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "Client/options/ui/DigitSpinBox.h"
#include "Client/core/RestoreDefaults.h"
#include "Client/options/ui/OptionsOpener.h"
#include "Client/options/ui/PresetterRun.h"
#include "Client/options/ui/frmOptDlg.h"
#include "OptionsFixture.h"

namespace qv::options {
namespace {

using test::OptionsEnv;

// Looks a control up by object name and casts it to W; a missing or differently typed control
// fails the expectation, but the null pointer is still returned to the caller.
template <typename W>
W* get(frmOptDlg& d, const char* name) {
    auto* w = qobject_cast<W*>(d.control(QLatin1String(name)));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// env is declared before dlg, so dlg is destroyed first; the dialog's dependencies point into env,
// which must still exist while the dialog is torn down.
struct Dialog {
    OptionsEnv env;
    std::unique_ptr<frmOptDlg> dlg;
    // 1033 is the language used when none is given; the window is shown only after Form_Load has
    // filled the controls, and the ASSERT ends the calling test early if it never becomes exposed.
    void open(int language = 1033) {
        auto deps = env.deps();
        deps.language = language;
        dlg = std::make_unique<frmOptDlg>(deps);
        dlg->Form_Load();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
};

// The second case, 3084, is the language the screenshot test names French-Canadian; both cases
// check that the same controls change their text while the starting states stay the same.
TEST(OptionsWindow, CaptionsTabsAndButtonsInTheUsersLanguage) {
    struct Case {
        int language;
        const char* general;
        const char* bandwidth;
        const char* noPreview;
        const char* range;
    } cases[] = {
        {1033, "General", "Bandwidth Throttling", "No Preview", "(Valid range is 600 to 1400)"},
        {3084, "Général", "Limitation de la bande passante", "Sans aperçu", "(Plage valide : de 600 à 1400)"},
    };
    for (const Case& c : cases) {
        Dialog d;
        d.open(c.language);
        auto* tabs = get<QTabWidget>(*d.dlg, "tabs");
        EXPECT_EQ(tabs->tabText(0), QString::fromUtf8(c.general));
        EXPECT_EQ(tabs->tabText(2), QString::fromUtf8(c.bandwidth));
        // Nothing stores BWThrottleOptBtn here, so the bandwidth tab starts disabled.
        EXPECT_FALSE(tabs->isTabEnabled(2));
        EXPECT_EQ(get<QRadioButton>(*d.dlg, "optPrintOption0")->text(), QString::fromUtf8(c.noPreview));
        EXPECT_EQ(get<QLabel>(*d.dlg, "lblSizeDesc")->text(), QString::fromUtf8(c.range));
        EXPECT_FALSE(get<QPushButton>(*d.dlg, "cmdApply")->isEnabled());
        // The fixture's acrobat is left default-constructed, which shows the warning and keeps the
        // optPrint1 choice from being picked.
        EXPECT_TRUE(get<QLabel>(*d.dlg, "lblAcrobatWrong")->isVisible());
        EXPECT_FALSE(get<QRadioButton>(*d.dlg, "optPrint1")->isEnabled());
    }
}

TEST(OptionsWindow, ClicksFollowTheRulesAndEnableApply) {
    Dialog d;
    // A viewer is reported here, so optPrint1 becomes clickable.
    d.env.acrobat = {"/usr/bin/evince", true, 9};
    d.open();
    get<QRadioButton>(*d.dlg, "optPrint1")->click();
    EXPECT_TRUE(get<QPushButton>(*d.dlg, "cmdApply")->isEnabled());
    // optPrintOption2 hides the print-dialog box, and choosing optPrint0 puts the choice back on
    // optPrintOption1 and shows the box again.
    get<QRadioButton>(*d.dlg, "optPrintOption2")->click();
    EXPECT_FALSE(get<QCheckBox>(*d.dlg, "chkDsplPrntDlg")->isVisible());
    get<QRadioButton>(*d.dlg, "optPrint0")->click();
    EXPECT_TRUE(get<QRadioButton>(*d.dlg, "optPrintOption1")->isChecked());
    EXPECT_TRUE(get<QCheckBox>(*d.dlg, "chkDsplPrntDlg")->isVisible());

    auto* tabs = get<QTabWidget>(*d.dlg, "tabs");
    tabs->setCurrentIndex(1);
    // The exit entry changes at once, through setExitEntryEnabled, before anything is applied.
    get<QCheckBox>(*d.dlg, "chkExitOpt")->click();
    EXPECT_EQ(d.env.exitEntry, std::vector<bool>{false});
    get<QCheckBox>(*d.dlg, "chkBWThrottle")->click();
    EXPECT_TRUE(tabs->isTabEnabled(2));
    // Apply stores the changes, disables itself again and leaves the dialog open.
    get<QPushButton>(*d.dlg, "cmdApply")->click();
    EXPECT_FALSE(get<QPushButton>(*d.dlg, "cmdApply")->isEnabled());
    EXPECT_EQ(d.env.get(kSectionSettings, "ExitOpt"), "0");
    EXPECT_EQ(d.env.get(kSectionViewer, "Action"), "1");
    EXPECT_TRUE(d.dlg->isVisible());
}

TEST(OptionsWindow, SpinnersKeepDigitsOnlyAndOkRefusesAValueOutsideTheRange) {
    Dialog d;
    d.env.set(kSectionSettings, "BWThrottleOptBtn", "1");
    // A stored range of 800 to 1200 replaces the 600 to 1400 shown in the default label.
    d.env.set(kSectionSettings, "PacketSizeMin", "800");
    d.env.set(kSectionSettings, "PacketSizeMax", "1200");
    d.open();
    auto* tabs = get<QTabWidget>(*d.dlg, "tabs");
    auto* size = get<DigitSpinBox>(*d.dlg, "PVNumPacketSize");
    // The first tab is current, so the OK check must switch to the bandwidth tab itself.
    tabs->setCurrentIndex(0);
    size->setFocus();
    size->findChild<QLineEdit*>()->selectAll();
    // The spinner drops every key that is not a digit: "1x3-0 0" leaves "1300", which is above the
    // 1200 maximum.
    QTest::keyClicks(size, "1x3-0 0");
    EXPECT_EQ(size->text(), QStringLiteral("1300"));
    get<QPushButton>(*d.dlg, "cmdOK")->click();
    // A refused OK keeps the dialog open, brings the spinner's tab forward, focuses it, shows one
    // message made of the label and the range, and stores nothing.
    EXPECT_TRUE(d.dlg->isVisible());
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_TRUE(size->hasFocus());
    ASSERT_EQ(d.env.messages.shown.size(), 1u);
    EXPECT_EQ(d.env.messages.shown[0], "Packet Size (Bytes): (Valid range is 800 to 1200)");
    EXPECT_EQ(d.env.raw("MaxPacketSize"), "<absent>");

    // The arrows stay inside the bounds; OK then stores and closes.
    size->stepBy(5);
    // Five steps up from 1300 are clamped to the maximum, 1200.
    EXPECT_EQ(size->text(), QStringLiteral("1200"));
    get<QPushButton>(*d.dlg, "cmdOK")->click();
    EXPECT_FALSE(d.dlg->isVisible());
    EXPECT_EQ(d.env.raw("MaxPacketSize"), "1200");
}

TEST(OptionsWindow, PauseAsTheFirstKeyOpensTheAdvancedTabs) {
    // AdvanceOptBtn "0" disables the advanced tabs; Pause enables them only as the very first key,
    // so after 'A' the same Pause does nothing. The bandwidth tab opens with it although
    // BWThrottleOptBtn is not set.
    for (bool pause : {true, false}) {
        Dialog d;
        d.env.set(kSectionSettings, "AdvanceOptBtn", "0");
        d.open();
        auto* tabs = get<QTabWidget>(*d.dlg, "tabs");
        EXPECT_FALSE(tabs->isTabEnabled(1));
        QTest::keyClick(d.dlg.get(), pause ? Qt::Key_Pause : Qt::Key_A);
        QTest::keyClick(d.dlg.get(), Qt::Key_Pause);
        EXPECT_EQ(tabs->isTabEnabled(1), pause);
        EXPECT_EQ(tabs->isTabEnabled(2), pause);
    }
}

TEST(OptionsWindow, TheTipShowsAfterTheMouseRestsOnAControl) {
    Dialog d;
    d.open();
    auto* tip = d.dlg->control(QStringLiteral("fraTip"));
    QWidget* target = d.dlg->control(QStringLiteral("optPrintOption1"));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(target, &enter);
    // The tip's texts are filled as soon as the mouse enters, while the frame itself only appears
    // later.
    EXPECT_EQ(get<QLabel>(*d.dlg, "lblTipDesc")->text(),
              QStringLiteral("Allows users to preview, print, email, save, or cancel the print job."));
    EXPECT_EQ(get<QLabel>(*d.dlg, "lblTipTitle")->text(), QStringLiteral("Preview with Quorvex"));
    QTest::qWait(250);  // at most two ticks of 100 ms
    EXPECT_FALSE(tip->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tip->isVisible(); }, 5000));
}

TEST(OptionsWindow, TheFolderChooserAndTheDefaultSettingsQuestion) {
    Dialog d;
    d.open();
    QString startedAt;
    // The chooser is replaced so no real folder dialog opens; it records where it started and
    // answers with a fixed folder.
    d.dlg->setFolderChooser([&](const QString& start) {
        startedAt = start;
        return QStringLiteral("/var/tmp");
    });
    get<QTabWidget>(*d.dlg, "tabs")->setCurrentIndex(1);
    get<QAbstractButton>(*d.dlg, "cmdBrowse")->click();
    EXPECT_EQ(startedAt.toStdString(), d.env.dir.path());  // the spool folder in use
    EXPECT_EQ(get<QLineEdit>(*d.dlg, "txtSpoolPath")->text(), QStringLiteral("/var/tmp"));
    // Choosing a folder records exactly one message to the user.
    ASSERT_EQ(d.env.messages.shown.size(), 1u);
    EXPECT_TRUE(get<QPushButton>(*d.dlg, "cmdApply")->isEnabled());

    // answerDefaults is true, so the question is answered yes and the restore runs once; Apply is
    // disabled again afterwards.
    get<QPushButton>(*d.dlg, "cmdDfltSettings")->click();
    EXPECT_EQ(d.env.restores, 1);
    EXPECT_FALSE(get<QPushButton>(*d.dlg, "cmdApply")->isEnabled());
}

TEST(OptionsWindow, DefaultSettingsShowWhatTheSetUpProgramImportedOnceItHasEnded) {
    // The script stands in the install folder that InstallPath points to; after half a second it
    // writes a user.reg setting EmailOpt to 1.
    OptionsEnv env;
    // A set-up program that takes its time and then writes the user's defaults.
    qv::test::writeFile(env.dir / "Presetter.EXE",
                        std::string(R"(#!/bin/sh
sleep 0.5
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\QVD\\Settings]\r\n"EmailOpt"="1"\r\n' > ")") +
                            env.dir.path() + "/user.reg\"\n",
                        0755);
    env.registry.setValue(reg::Root::LocalMachine, kMachineKey, reg::Value::text("InstallPath", env.dir.path()),
                          true);
    std::unique_ptr<frmOptDlg> dlg;
    auto deps = env.deps();
    // The real restore runs here, with startDetached calling DefaultsImported on the dialog when
    // the process ends.
    deps.restoreDefaults = [&] {
        RestoreDefaults::Dependencies rd;
        rd.settings = &env.settings;
        rd.messages = &env.messages;
        rd.spoolPathInUse = &env.state.gsSpoolPath;
        rd.startDetached = [&](const std::string& program, const std::vector<std::string>& args,
                               const sys::SpawnOptions& options) {
            // dlg is read when the program starts, after the click, so it already holds the
            // dialog.
            frmOptDlg* d = dlg.get();
            return StartAndNotify(program, args, options, d, [d] { d->DefaultsImported(); });
        };
        RestoreDefaults(rd).RestoreDefaultSettings();
    };
    dlg = std::make_unique<frmOptDlg>(deps);
    dlg->Form_Load();
    dlg->show();
    auto* email = get<QCheckBox>(*dlg, "chkEmailOpt");
    EXPECT_FALSE(email->isChecked());
    get<QPushButton>(*dlg, "cmdDfltSettings")->click();
    // The box can only turn on if the dialog reloads its values after the import has finished, not
    // when the program is launched.
    EXPECT_TRUE(QTest::qWaitFor([&] { return email->isChecked(); }, 10000))
        << "the dialog kept the values from before the import";
    EXPECT_FALSE(get<QPushButton>(*dlg, "cmdApply")->isEnabled());
    EXPECT_TRUE(env.messages.shown.empty()) << env.messages.shown.front();
}

TEST(OptionsWindow, OneDialogAtATimeAndTheWatcherWaitsWhileItIsOpen) {
    OptionsEnv env;
    OptionsOpener opener(env.deps());
    opener.Open();
    frmOptDlg* first = opener.dialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(env.state.optionsVisible);
    opener.Open();
    EXPECT_EQ(opener.dialog(), first);
    // Counts the visible windows named frmOptDlg; a second Open must not add another.
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        open += w->objectName() == QStringLiteral("frmOptDlg") && w->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(open, 1);
    // Cancel clears optionsVisible at once, but opener.dialog() only becomes null once the event
    // loop has run, hence the wait.
    get<QPushButton>(*first, "cmdCancel")->click();
    EXPECT_FALSE(env.state.optionsVisible);
    EXPECT_TRUE(QTest::qWaitFor([&] { return opener.dialog() == nullptr; }, 2000));
    // With the old dialog gone, Open makes a new one.
    opener.Open();
    EXPECT_NE(opener.dialog(), nullptr);
    EXPECT_TRUE(env.state.optionsVisible);
}

}  // namespace
}  // namespace qv::options

// InitGoogleTest takes its own flags out of argv before QApplication reads the rest, and the
// application exists before any test builds a widget.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
