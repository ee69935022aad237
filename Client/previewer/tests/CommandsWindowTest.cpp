// The commands of the window: printing through the hook, tools waiting for their own
// commands, feedback, always on top, the view mode and F8.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QTest>
#include <QUrl>

#include "Client/previewer/ui/DocListWidget.h"
#include "Client/previewer/ui/ToolBars.h"
#include "Client/previewer/ui/frmPreview.h"
#include "PreviewFixture.h"

namespace qv::preview {
namespace {

using test::PreviewEnv;

// The print loop is another module's; this one records the dialog modes it is given.
class RecordingPrinting final : public PreviewPrinting {
  public:
    // Records each dialog mode it receives instead of printing, so the tests can check the mode
    // each command passes.
    void PrintProc(int& dialogMode) override { modes.push_back(dialogMode); }
    std::vector<int> modes;
};

// With no printing hook, both print tools are disabled and AutoPrntWPrev does nothing. Once a hook
// is set, the button passes mode 0, the menu entry passes mode 1, and AutoPrntWPrev passes mode 0,
// in that order.
TEST(WindowCommands, PrintToolsFollowThePrintingHook) {
    PreviewEnv env;
    frmPreview* w = env.load();
    ToolBars* tools = w->toolBars();
    EXPECT_FALSE(tools->tool("ID_BtnPrint")->isEnabled());
    EXPECT_FALSE(tools->tool("ID_Print")->isEnabled());
    w->AutoPrntWPrev();  // nothing to call yet: nothing happens

    RecordingPrinting printing;
    w->setPrinting(&printing);
    EXPECT_TRUE(tools->tool("ID_BtnPrint")->isEnabled());
    EXPECT_TRUE(tools->tool("ID_Print")->isEnabled());
    tools->tool("ID_BtnPrint")->trigger();  // dialog as the print options say
    tools->tool("ID_Print")->trigger();     // always with the dialog
    w->AutoPrntWPrev();                     // as the print button
    EXPECT_EQ(printing.modes, (std::vector<int>{0, 1, 0}));
    // The hook is cleared before the local recorder goes out of scope, so the window holds no
    // pointer to it afterwards.
    w->setPrinting(nullptr);
}

TEST(WindowCommands, HelpAndAboutFollowTheirHooksEmailTheEmailOption) {
    PreviewEnv env;
    // With the email option off and no help or about hooks, the email, help and about tools start
    // disabled, while save and every other tool stays enabled.
    env.state().gbEmailOpt = false;
    frmPreview* w = env.load();
    ToolBars* tools = w->toolBars();
    for (const char* id : {"ID_BtnSendEmail", "ID_SendMail", "ID_BtnHelp", "ID_QuorvexClientHelp", "ID_AboutQuorvex"}) {
        ASSERT_NE(tools->tool(id), nullptr) << id;
        EXPECT_FALSE(tools->tool(id)->isEnabled()) << id;
    }
    for (const char* id : {"ID_BtnSave", "ID_Save"}) {
        EXPECT_TRUE(tools->tool(id)->isEnabled()) << id;
    }
    for (const char* id :
         {"ID_BtnZoomIn", "ID_BtnZoomOut", "ID_ZoomIn", "ID_ZoomOut", "ID_BtnDelete", "ID_BtnExit", "ID_Exit",
          "ID_DeleteCurrentDocument", "ID_BtnFeedback", "ID_ProvideFeedback", "ID_AlwaysOnTop"}) {
        ASSERT_NE(tools->tool(id), nullptr) << id;
        EXPECT_TRUE(tools->tool(id)->isEnabled()) << id;
    }
    for (const char* header : {"ID_File", "ID_View", "ID_Help", "ID_Document", "ID_Delete"}) {
        EXPECT_NE(tools->tool(header), nullptr) << header;
    }
    // Every identifier of the command table is a tool of the window.
    for (const auto& def : ToolTable()) {
        // Every id in the command table must exist as a tool of the window, so the table and the
        // built toolbars cannot drift apart.
        EXPECT_NE(tools->tool(QString::fromUtf8(def.id.data(), static_cast<int>(def.id.size()))), nullptr)
            << def.id;
    }
    // Clicking a header routes to nothing and leaves the window loaded.
    w->SSToolBars_ToolClick("ID_Document");  // a header: nothing happens
    EXPECT_EQ(frmPreview::Loaded(), w);
}

// Receives what the desktop is asked to open.
class UrlSink : public QObject {
    Q_OBJECT
  public:
    // Filled by the handler registered below for the web and file schemes, so an opened address
    // lands here instead of on the desktop.
    std::vector<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(WindowCommands, FeedbackOpensTheConfiguredWebAddressOnly) {
    UrlSink sink;
    QDesktopServices::setUrlHandler("https", &sink, "open");
    QDesktopServices::setUrlHandler("file", &sink, "open");
    QDesktopServices::setUrlHandler("http", &sink, "open");
    PreviewEnv env;
    frmPreview* w = env.load();
    // With no FeedbackURL setting, kDefaultFeedbackUrl is opened.
    w->SSToolBars_ToolClick("ID_BtnFeedback");  // no setting: the built-in page
    env.settings().registry().createKey(reg::Root::CurrentUser, kUserSettingsKey);
    env.settings().WriteRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "FeedbackURL",
                                      "https://feedback.example.org/form?product=client", reg::REG_SZ);
    w->SSToolBars_ToolClick("ID_ProvideFeedback");
    // An address that is not a web address is refused and logged once, so only two of the three
    // clicks open anything.
    env.settings().WriteRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "FeedbackURL",
                                      "file:///etc/passwd", reg::REG_SZ);
    w->TakeAction("ID_BtnFeedback");
    // The handlers are removed before the assertions, because a failing ASSERT returns early and
    // would skip the removal.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(sink.opened.size(), 2U);
    EXPECT_EQ(sink.opened[0].toString().toStdString(), kDefaultFeedbackUrl);
    EXPECT_EQ(sink.opened[1].toString().toStdString(), "https://feedback.example.org/form?product=client");
    EXPECT_EQ(env.countInLog("FeedbackURL is not a web address: file:///etc/passwd"), 1);
}

TEST(WindowCommands, AlwaysOnTopCheckMarkAndToggle) {
    struct Case {
        const char* action;
        const char* alwaysOnTop;
        bool checked;
    };
    // Each case gives Action, AlwaysOnTop and the expected check mark. The mark needs AlwaysOnTop
    // at 1 or unset, and an Action of 0 leaves it unchecked even with AlwaysOnTop at 1.
    const Case cases[] = {{"1", "1", true}, {"0", "1", false}, {"1", "0", false}, {"2", "<unset>", true}};
    for (const auto& c : cases) {
        PreviewEnv env;
        env.setViewer("Action", c.action);
        if (std::string(c.alwaysOnTop) != "<unset>") {
            env.setViewer("AlwaysOnTop", c.alwaysOnTop);
        }
        frmPreview* w = env.load();
        EXPECT_EQ(w->toolBars()->tool("ID_AlwaysOnTop")->isChecked(), c.checked) << c.action << c.alwaysOnTop;
    }

    PreviewEnv env;
    env.setViewer("Action", "1");
    env.setViewer("View", "0");
    frmPreview* w = env.load();
    w->show();
    // Marks the window as brought up, the state in which turning the option back on makes it
    // topmost.
    env.state().previewerBroughtUp = true;
    QAction* entry = w->toolBars()->tool("ID_AlwaysOnTop");
    ASSERT_TRUE(entry->isChecked());
    // Each toggle changes gbAlwaysOnTop, the AlwaysOnTop setting and the window flag together.
    entry->trigger();  // off
    EXPECT_FALSE(env.state().gbAlwaysOnTop);
    EXPECT_EQ(env.viewer("AlwaysOnTop"), "0");
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    entry->trigger();  // on again: brought up and not printing directly, so topmost
    EXPECT_TRUE(env.state().gbAlwaysOnTop);
    EXPECT_EQ(env.viewer("AlwaysOnTop"), "1");
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing Qt window flags hides a widget, so the window must be visible again after the
    // toggle.
    EXPECT_TRUE(w->isVisible());
}

TEST(WindowCommands, FlashMeShowsAHiddenWindowWhenAlwaysOnTop) {
    PreviewEnv env;
    frmPreview* w = env.load();
    w->AddDoc(env.pdf("a.pdf"), "a");
    ASSERT_FALSE(w->isVisible());
    // With AlwaysOnTop at its default, FlashMe shows a hidden window, marks it visible in the
    // state and makes it topmost.
    w->FlashMe();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(env.state().previewerVisible);
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    env.setViewer("AlwaysOnTop", "0");
    w->hide();
    // Hiding the window alone clears previewerVisible, so that state follows the window.
    EXPECT_FALSE(env.state().previewerVisible);
    w->FlashMe();  // only draws attention: stays hidden
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(env.state().gbAlwaysOnTop);
}

TEST(WindowCommands, ChangeViewReadsTheMultipleDocumentMode) {
    PreviewEnv env;
    frmPreview* w = env.load();
    env.state().gbMultiPrint = false;
    // ChangeView reads MultiPrint afresh on each call: the default gives true and "0" gives false,
    // and each call logs one BEGIN and one END.
    w->ChangeView();
    EXPECT_TRUE(env.state().gbMultiPrint);  // default "1"
    env.setViewer("MultiPrint", "0");
    w->ChangeView();
    EXPECT_FALSE(env.state().gbMultiPrint);
    EXPECT_EQ(env.countInLog("BEGIN - frmPreview.ChangeView(...)"), 2);
    EXPECT_EQ(env.countInLog("END - frmPreview.ChangeView(...)"), 2);
}

// Notes the keys that reach a control.
class KeyLog final : public QObject {
  public:
    std::vector<int> keys;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            keys.push_back(static_cast<QKeyEvent*>(e)->key());
        }
        // Returning false lets each key go on to the control; the filter only records it.
        return false;
    }
};

TEST(WindowCommands, F8NeverReachesTheControlsOrShortcutsOfTheWindow) {
    PreviewEnv env;
    frmPreview* w = env.load();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    w->AddDoc(env.pdf("a.pdf"), "a");
    // A shortcut on F8 and, to show the way keys take, one on F9.
    int f8 = 0;
    int f9 = 0;
    QAction onF8(w);
    QAction onF9(w);
    onF8.setShortcut(Qt::Key_F8);
    onF9.setShortcut(Qt::Key_F9);
    w->addAction(&onF8);
    w->addAction(&onF9);
    QObject::connect(&onF8, &QAction::triggered, [&] { ++f8; });
    QObject::connect(&onF9, &QAction::triggered, [&] { ++f9; });
    QWidget* box = w->docList()->checkBox(0);
    // Adding a document puts the focus on its checkbox, which is where the keys below are sent.
    ASSERT_EQ(QApplication::focusWidget(), box);
    KeyLog log;
    box->installEventFilter(&log);

    // F8 is consumed before both the checkbox and its shortcut. F9 triggers its shortcut without
    // reaching the checkbox, and only A reaches the checkbox.
    QTest::keyClick(box, Qt::Key_F8);
    QTest::keyClick(box, Qt::Key_F9);
    QTest::keyClick(box, Qt::Key_A);
    // F8 sent to the window itself triggers nothing either, and the window stays loaded.
    QTest::keyClick(w, Qt::Key_F8);
    EXPECT_EQ(f8, 0);
    EXPECT_EQ(f9, 1);
    EXPECT_EQ(log.keys, std::vector<int>{Qt::Key_A});
    EXPECT_EQ(frmPreview::Loaded(), w);
    box->removeEventFilter(&log);
}

TEST(WindowCommands, ExitCloses) {
    PreviewEnv env;
    frmPreview* w = env.load();
    w->show();
    w->AddDoc(env.pdf("a.pdf"), "a");
    // The menu's Exit closes and unloads the window even with a document in the list, and the
    // click is traced once.
    w->toolBars()->tool("ID_Exit")->trigger();
    EXPECT_EQ(frmPreview::Loaded(), nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(env.countInLog("frmPreview.SSToolBars_ToolClick -- ID_Exit"), 1);
}

}  // namespace
}  // namespace qv::preview

#include "CommandsWindowTest.moc"
