// The help: the choice between the on-line page and the guide, the help window
// (placement, links, back, search) on the real guide, and the guide itself (every
// link and picture it names exists).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Client/about/core/Help.h"
#include "Client/about/ui/HelpWindow.h"
#include "Client/core/Settings.h"
#include "platform/registry/Registry.h"
#include "platform/system/Language.h"
#include "tests/support/desktop/PrivateDesktop.h"

namespace qv::about {
namespace {

namespace fs = std::filesystem;

// The guide as the build puts it beside the programs.
const std::string kGuide = QUORVEX_GUIDE_DIR;

// Answers Online and OpenWebHelp from its two flags and records every call. A test can therefore
// see which path ShowHelp took and how often it asked whether the machine is on-line.
class RecordingHost final : public HelpHost {
  public:
    bool online = false;
    bool browserStarts = true;
    bool Online() override {
        ++askedOnline;
        return online;
    }
    bool OpenWebHelp(const std::string& address) override {
        web.push_back(address);
        return browserStarts;
    }
    void ShowLocalHelp(const std::string& page) override { local.push_back(page); }
    int askedOnline = 0;
    std::vector<std::string> web;
    std::vector<std::string> local;
};

TEST(ShowHelp, OnLineOnlyWhenAskedForAndConnected) {
    struct Case {
        const char* what;
        std::optional<std::string> mode;  // HelpMode; nullopt: absent
        bool online;
        bool browserStarts;
        std::string address;
        HelpShown shown;
    };
    const std::string web = kOnlineHelpAddress;
    // Every mode except the exact text "1" keeps the guide. With "1", being off-line, a browser
    // that fails, or an address that is not http or https also ends at the guide.
    const Case cases[] = {
        {"absent", std::nullopt, true, true, web, HelpShown::Local},
        {"empty", std::string(""), true, true, web, HelpShown::Local},
        {"0", std::string("0"), true, true, web, HelpShown::Local},
        {"other text", std::string("yes"), true, true, web, HelpShown::Local},
        {"1 with spaces is not 1", std::string(" 1"), true, true, web, HelpShown::Local},
        {"1 but off-line", std::string("1"), false, true, web, HelpShown::Local},
        {"1 and on-line", std::string("1"), true, true, web, HelpShown::Online},
        {"1, on-line, no browser starts", std::string("1"), true, false, web, HelpShown::Local},
        {"1, on-line, not a web address", std::string("1"), true, true, "file:///etc/passwd",
         HelpShown::Local},
    };
    for (const Case& c : cases) {
        qv::test::PrivateDesktop desk;
        reg::HiveRegistry registry{
            reg::HiveLocations{desk.path("user.reg"), desk.path("machine.reg"), desk.path("config.reg")}};
        Settings settings(registry);
        if (c.mode) {
            registry.setValue(reg::Root::CurrentUser, kUserSettingsKey, reg::Value::text("HelpMode", *c.mode),
                              true);
        }
        RecordingHost host;
        host.online = c.online;
        host.browserStarts = c.browserStarts;
        // This is the folder that holds the built guide, with the trailing slash GuideIndex needs.
        const std::string programFolder = fs::path(kGuide).parent_path().string() + "/";
        EXPECT_EQ(ShowHelp(settings, host, programFolder, c.address), c.shown) << c.what;
        // Online() is asked exactly once when the mode is "1", even when the address is then
        // rejected, and never otherwise.
        EXPECT_EQ(host.askedOnline, c.mode == std::optional<std::string>("1") ? 1 : 0) << c.what;
        if (c.shown == HelpShown::Online) {
            EXPECT_EQ(host.web, (std::vector<std::string>{web})) << c.what;
            EXPECT_TRUE(host.local.empty()) << c.what;
        } else {
            // No language is passed, so every non-online case must open the guide's top-level
            // index.
            EXPECT_EQ(host.local,
                      (std::vector<std::string>{programFolder + "QuorvexClientUsersGuide/index.html"}))
                << c.what;
        }
    }
}

TEST(ShowHelp, TheGuideOpensInTheUsersLanguage) {
    struct Case {
        int language;
        bool frenchInstalled;
        const char* page;  // under the program folder
    };
    // 4242 is any language other than the two French ones and must get the top-level guide.
    const Case cases[] = {
        {qv::sys::English, true, "QuorvexClientUsersGuide/index.html"},
        {qv::sys::French, true, "QuorvexClientUsersGuide/fr/index.html"},
        {qv::sys::FrenchCanadian, true, "QuorvexClientUsersGuide/fr/index.html"},
        {4242, true, "QuorvexClientUsersGuide/index.html"},
        // Without the French guide a French system still gets help, in English.
        {qv::sys::French, false, "QuorvexClientUsersGuide/index.html"},
        {qv::sys::FrenchCanadian, false, "QuorvexClientUsersGuide/index.html"},
    };
    for (const Case& c : cases) {
        qv::test::PrivateDesktop desk;
        reg::HiveRegistry registry{
            reg::HiveLocations{desk.path("user.reg"), desk.path("machine.reg"), desk.path("config.reg")}};
        Settings settings(registry);
        // An installation of the guide, with or without its French folder.
        const std::string programFolder = desk.path("opt/");
        fs::create_directories(programFolder);
        // Each case copies the real guide into a private folder, so removing the French folder
        // never touches the built guide.
        fs::copy(kGuide, programFolder + "QuorvexClientUsersGuide", fs::copy_options::recursive);
        if (!c.frenchInstalled) {
            fs::remove_all(programFolder + "QuorvexClientUsersGuide/fr");
        }
        RecordingHost host;
        EXPECT_EQ(ShowHelp(settings, host, programFolder, kOnlineHelpAddress, c.language), HelpShown::Local)
            << c.language;
        EXPECT_EQ(host.local, (std::vector<std::string>{programFolder + c.page})) << c.language;
    }
}

TEST(ShowHelp, AMissingGuideIsReportedNotOpened) {
    qv::test::PrivateDesktop desk;
    reg::HiveRegistry registry{
        reg::HiveLocations{desk.path("user.reg"), desk.path("machine.reg"), desk.path("config.reg")}};
    Settings settings(registry);
    RecordingHost host;
    // The private desktop folder holds no guide, so both existence checks fail and the host is
    // never asked to show a page.
    EXPECT_EQ(ShowHelp(settings, host, desk.path("")), HelpShown::Missing);
    EXPECT_TRUE(host.local.empty());
}

TEST(HelpWindow, PlacedTopmostWithLinksBackAndSearch) {
    struct Case {
        const char* locale;
        int width;
    };
    // English keeps the 443 default width; both French locales get 473 through HelpPlacementFor.
    for (const Case& c : {Case{"en_US.UTF-8", 443}, Case{"fr_FR.UTF-8", 473}, Case{"fr_CA.UTF-8", 473}}) {
        qv::test::ScopedEnv lang("LC_ALL", c.locale);
        HelpWindow* w = HelpWindow::Open(QString::fromStdString(kGuide + "/index.html"),
                                         HelpPlacementFor(qv::sys::languageFromEnvironment()));
        EXPECT_EQ(w->windowTitle(), "QuorvexClientUsersGuide");
        EXPECT_EQ(w->pos(), QPoint(0, 0)) << c.locale;
        EXPECT_EQ(w->size(), QSize(c.width, 443)) << c.locale;
        EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // A second Open, even with another placement, returns the window already open.
        EXPECT_EQ(HelpWindow::Open(QString::fromStdString(kGuide + "/index.html"), HelpPlacement{}),
                  w);  // one window
        w->close();
        // The closed window is freed only when deferred deletes are sent; after that, Loaded() is
        // null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(HelpWindow::Loaded(), nullptr);
    }

    HelpWindow* w = HelpWindow::Open(QString::fromStdString(kGuide + "/index.html"), HelpPlacement{});
    QTextBrowser* b = w->browser();
    EXPECT_NE(b->toPlainText().indexOf("Quorvex Client User's Guide"), -1);
    // Back starts disabled because the first page leaves the browser with no history.
    EXPECT_FALSE(w->backButton()->isEnabled());
    // A link of the contents, as the browser follows it.
    b->setSource(b->source().resolved(QUrl("previewer.html")));
    EXPECT_NE(b->toPlainText().indexOf("The Quorvex Previewer"), -1);
    ASSERT_TRUE(w->backButton()->isEnabled());
    w->backButton()->click();
    EXPECT_TRUE(b->source().toString().endsWith("index.html")) << b->source().toString().toStdString();
    // A word of another page opens that page; a word of no page leaves the page shown.
    EXPECT_TRUE(w->Search("spool folder"));
    EXPECT_FALSE(b->source().toString().endsWith("index.html"));
    EXPECT_TRUE(b->textCursor().hasSelection());
    const QUrl shown = b->source();
    EXPECT_FALSE(w->Search("xyzzy-not-in-the-guide"));
    EXPECT_EQ(b->source(), shown);
    // Return in the search field runs the same search, which is shown by the selection it leaves.
    w->searchField()->setText("Troubleshooting");
    emit w->searchField()->returnPressed();
    EXPECT_TRUE(b->textCursor().hasSelection());
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Both guides: every link and picture a page names exists, and the French guide has
// every page of the English one, so a link between pages works in either language.
TEST(UsersGuide, EveryPageLinkAndPictureExistsInBothLanguages) {
    // The English page names are the reference list that the French folder must equal.
    const QStringList english = QDir(QString::fromStdString(kGuide)).entryList({"*.html"}, QDir::Files);
    for (const std::string& folder : {kGuide, kGuide + "/fr"}) {
        const QDir guide(QString::fromStdString(folder));
        const QStringList pages = guide.entryList({"*.html"}, QDir::Files);
        ASSERT_GE(pages.size(), 8) << folder;
        EXPECT_EQ(pages, english) << folder;
        // Captures each href or src value that contains no #. A value with an anchor, such as
        // "page.html#part", does not match and is not checked.
        const QRegularExpression ref(R"re((?:href|src)="([^"#]+)")re");
        int refs = 0;
        for (const QString& page : pages) {
            QFile f(guide.absoluteFilePath(page));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(f.readAll());
            EXPECT_TRUE(html.contains("<meta charset=\"utf-8\">")) << folder << "/" << page.toStdString();
            for (auto it = ref.globalMatch(html); it.hasNext();) {
                const QString target = it.next().captured(1);
                // Web addresses are skipped; only files inside the guide's folder are checked.
                if (target.startsWith("http://") || target.startsWith("https://")) {
                    continue;
                }
                ++refs;
                EXPECT_TRUE(QFileInfo(guide.absoluteFilePath(target)).isFile())
                    << folder << "/" << page.toStdString() << " names " << target.toStdString();
            }
        }
        // Requiring more than 10 checked references per folder makes the test fail if the pattern
        // matches almost nothing.
        EXPECT_GT(refs, 10) << folder;
    }
}

TEST(HelpWindow, TheFrenchGuideIsSearchedInFrench) {
    HelpWindow* w = HelpWindow::Open(QString::fromStdString(kGuide + "/fr/index.html"), HelpPlacement{});
    QTextBrowser* b = w->browser();
    EXPECT_NE(b->toPlainText().indexOf(QString::fromUtf8("Guide de l'utilisateur de Quorvex Client")), -1);
    // A word of a French page opens that page, in the French folder.
    EXPECT_TRUE(w->Search(QString::fromUtf8("spouleur")));
    // A local path holding "/fr/" shows that the search stayed in the French folder.
    EXPECT_TRUE(b->source().toLocalFile().contains("/fr/")) << b->source().toString().toStdString();
    EXPECT_FALSE(b->source().toString().endsWith("index.html"));
    // The pictures of the page shown load.
    b->setSource(b->source().resolved(QUrl("previewer.html")));
    // A non-null image resource shows that images/previewer.png resolves relative to the French
    // page.
    EXPECT_FALSE(
        b->document()->resource(QTextDocument::ImageResource, QUrl("images/previewer.png")).isNull());
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace qv::about
