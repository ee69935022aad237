// The About box in three languages, its link and OK button, one box at a time, and
// the system-information tool found in the machine hive or on the desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "Client/about/core/SysInfo.h"
#include "Client/about/ui/frmAbout.h"
#include "Client/core/Settings.h"
#include "Client/resources/StringTable.h"
#include "platform/registry/Registry.h"
#include "tests/support/desktop/PrivateDesktop.h"

namespace qv::about {
namespace {

namespace fs = std::filesystem;
using qv::test::ScopedEnv;

// Keeps message texts instead of showing them, so a test can compare them with string-table
// entries.
class RecordingMessages final : public UserMessages {
  public:
    void show(const std::string& text, MessageIcon) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// Hives and programs of the test's own.
struct AboutEnv {
    qv::test::PrivateDesktop desk;
    // Each AboutEnv keeps its hives in its own private desktop folder, so values set in one case
    // never reach another.
    reg::HiveRegistry registry{
        reg::HiveLocations{desk.path("user.reg"), desk.path("machine.reg"), desk.path("config.reg")}};
    Settings settings{registry};
    RecordingMessages messages;

    void machineValue(const char* key, const char* name, const std::string& value) {
        registry.setValue(reg::Root::LocalMachine, key, reg::Value::text(name, value), true);
    }
    // A program that records its arguments into <name>.ran ("a;b;", or ";" for none). The
    // record appears whole (written aside, then renamed), so it is never read half written;
    // mv by its full path, as the tests give these programs a PATH of their own.
    std::string program(const std::string& name) {
        const std::string record = desk.path(name + ".ran");
        return desk.script(name, "printf '%s;' \"$@\" > '" + record + ".tmp' && /bin/mv '" + record +
                                     ".tmp' '" + record + "'");
    }
    std::string ran(const std::string& name) const {
        const std::string p = desk.path(name + ".ran");
        // Polls up to 500 times at 10 ms, about 5 seconds, because the program runs detached and
        // may not have written yet. QTest::qWait keeps the event loop turning meanwhile.
        for (int i = 0; i < 500 && !fs::exists(p); ++i) {
            QTest::qWait(10);
        }
        std::ifstream in(p);
        std::string s;
        std::getline(in, s);
        // Example: a run with no arguments leaves ";" and returns "ran:;", and a run with
        // info-overview returns "ran:info-overview;". A record that never appears gives "not run",
        // which matches no expected value.
        return fs::exists(p) ? "ran:" + s : "not run";
    }
};

// Deleted windows are only freed on DeferredDelete, so those events are sent before Loaded() is
// checked for null.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

TEST(SysInfo, TheHiveFirstThenTheDesktopsToolElseUnavailable) {
    struct Case {
        const char* what;
        std::function<void(AboutEnv&)> setUp;
        std::string expectRun;  // "<program>" = "ran:<args>", or "" for message 183
        std::string expected;
    };
    // The cases cover each step of the lookup: a hive PATH, a PATH naming nothing, a tools folder
    // with and without MSINFO32.EXE, two desktop tools, and nothing at all.
    const std::vector<Case> cases = {
        {"MSINFO PATH, taken as it is",
         [](AboutEnv& e) {
             e.machineValue(kMsInfoKey, "PATH", e.program("my-sysinfo"));
             // hardinfo is first among the desktop tools and is on PATH here, so this case shows
             // that the hive value takes priority over it.
             e.program("hardinfo");
         },
         "my-sysinfo", "ran:;"},
        {"MSINFO PATH naming nothing that can start",
         [](AboutEnv& e) { e.machineValue(kMsInfoKey, "PATH", "/nonexistent/msinfo32"); }, "", ""},
        {"Shared Tools Location folder holding the tool",
         [](AboutEnv& e) {
             fs::create_directories(e.desk.path("tools"));
             e.program("MSINFO32.EXE");
             // program() writes the script into bin, so it is moved into the folder that the hive
             // value names.
             fs::rename(e.desk.path("bin/MSINFO32.EXE"), e.desk.path("tools/MSINFO32.EXE"));
             e.machineValue(kSharedToolsKey, "MSINFO", e.desk.path("tools"));
         },
         "MSINFO32.EXE", "ran:;"},
        {"Shared Tools Location without the tool, no desktop tool",
         [](AboutEnv& e) { e.machineValue(kSharedToolsKey, "MSINFO", e.desk.path("bin")); }, "", ""},
        {"the desktop's tool on PATH", [](AboutEnv& e) { e.program("kinfocenter"); }, "kinfocenter", "ran:;"},
        {"GNOME's About panel", [](AboutEnv& e) { e.program("gnome-control-center"); },
         "gnome-control-center", "ran:info-overview;"},
        {"nothing anywhere", [](AboutEnv&) {}, "", ""},
    };
    for (const Case& c : cases) {
        AboutEnv env;
        // Only the test's programs: none of the machine's own tools is looked at.
        ScopedEnv path("PATH", env.desk.path("bin"));
        c.setUp(env);
        DetachedStarter starter;
        StartSysInfo(env.settings, env.messages, starter);
        if (c.expectRun.empty()) {
            EXPECT_EQ(env.messages.shown, (std::vector<std::string>{qv::res::loadString(183)})) << c.what;
        } else {
            // When a run is expected, no message may be shown, and the record must hold exactly
            // the expected arguments.
            EXPECT_TRUE(env.messages.shown.empty()) << c.what;
            EXPECT_EQ(env.ran(c.expectRun), c.expected) << c.what;
        }
    }
}

TEST(AboutBox, LabelsInEachLanguage) {
    struct Case {
        const char* locale;
        const char* caption;
        const char* version;
        const char* sysInfo;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "About Quorvex", "Version 3.6.1", "&System Info..."},
        {"de_DE.UTF-8", "About Quorvex", "Version 3.6.1", "&System Info..."},
        {"fr_FR.UTF-8", "À propos de Quorvex", "Version 3.6.1", "Infos &Système"},
        {"fr_CA.UTF-8", "À propos de Quorvex", "Version 3.6.1", "Infos &Système"},
    };
    for (const Case& c : cases) {
        AboutEnv env;
        ScopedEnv lang("LC_ALL", c.locale);
        frmAbout* w = frmAbout::Show({&env.settings, &env.messages, nullptr});
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle().toStdString(), c.caption) << c.locale;
        EXPECT_EQ(w->label("lblTitle")->text(), "Quorvex");
        EXPECT_EQ(w->label("lblVersion")->text().toStdString(), c.version);
        EXPECT_EQ(w->sysInfoButton()->text().toStdString(), c.sysInfo) << c.locale;
        // Each fixed label must carry its string-table text unchanged in every locale.
        for (auto [name, id] : {std::pair{"Label1", 115},
                                {"lblSupport", 152},
                                {"lblEmail", 149},
                                {"lblWeb", 150},
                                {"lblDisclaimer", 151}}) {
            EXPECT_EQ(w->label(name)->text().toStdString(), qv::res::loadString(id))
                << c.locale << " " << name;
        }
        EXPECT_FALSE(w->label("lblLegal")->text().isEmpty());
        EXPECT_NE(w->label("Label1")->text().indexOf("Linux"), -1) << c.locale;
        EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(w->isModal());
        // OK must close and destroy the box. After settle() no box is loaded, so the next case
        // opens a fresh one.
        w->okButton()->click();
        settle();
        EXPECT_EQ(frmAbout::Loaded(), nullptr);
    }
}

// Receives what the desktop is asked to open.
class UrlSink : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> opened;
  public slots:
    // This must be a slot, because setUrlHandler calls it by the name "open" through Qt's
    // meta-object system.
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(AboutBox, OneAtATimeAndTheWebAddressOpens) {
    AboutEnv env;
    frmAbout* first = frmAbout::Show({&env.settings, &env.messages, nullptr});
    // A second Show returns the box already open rather than a new one.
    EXPECT_EQ(frmAbout::Show({&env.settings, &env.messages, nullptr}), first);
    UrlSink sink;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    // The link text passed is not what opens: the address received is the box's own web site, as
    // the check below shows.
    emit first->label("lblWebSite")->linkActivated(QStringLiteral("x"));
    // The handler is unset before any assertion can return early, so it never outlives the local
    // sink.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(sink.opened.size(), 1U);
    EXPECT_EQ(sink.opened[0].toString().toStdString(), "https://www.quorvex.com/");
    EXPECT_NE(first->label("lblWebSite")->text().indexOf("https://www.quorvex.com/"), -1);
    first->close();
    settle();
    EXPECT_EQ(frmAbout::Loaded(), nullptr);
}

}  // namespace
}  // namespace qv::about

#include "AboutTest.moc"
