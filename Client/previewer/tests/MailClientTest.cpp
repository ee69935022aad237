// The previewer's Email command with a real mail client from Debian (Claws Mail) on a
// private X server: two ticked documents open one compose window that holds both. The
// message is saved as a draft from the window (its Save key) and read back, so the
// attachments' names and bytes are checked, not only the window's title; a picture of
// the screen is kept as a test artifact (the path is the first argument).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "Client/previewer/ui/DocListWidget.h"
#include "Client/previewer/ui/ToolBars.h"
#include "Client/previewer/ui/frmPreview.h"
#include "PreviewFixture.h"
#include "platform/system/Process.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/desktop/PrivateDesktop.h"
#include "tests/support/x11/Windows.h"
#include "tests/support/x11/XvfbMain.h"

namespace qv::preview {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;

std::string gPicture;

// A mail profile of its own in `home`: one account that sends through a server that is
// never reached, a local mailbox, no spell checker and no first-run wizard.
void writeClawsProfile(const std::string& home) {
    const std::string rc = home + "/.claws-mail";
    fs::create_directories(rc);
    for (const char* folder : {"inbox", "sent", "queue", "trash", "draft"}) {
        fs::create_directories(home + "/Mail/" + folder);
    }
    std::ofstream(rc + "/accountrc") << "[Account: 1]\naccount_name=Quorvex test\nis_default=1\n"
                                        "name=Test User\naddress=test@example.invalid\nprotocol=6\n"
                                        "receive_server=\nsmtp_server=localhost\n";
    std::ofstream(rc + "/folderlist.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<folderlist>\n"
           "<folder type=\"mh\" name=\"Mailbox\" path=\"Mail\" collapsed=\"0\">\n"
           "<folderitem type=\"inbox\" name=\"inbox\" path=\"inbox\"/>\n"
           "<folderitem type=\"outbox\" name=\"sent\" path=\"sent\"/>\n"
           "<folderitem type=\"queue\" name=\"queue\" path=\"queue\"/>\n"
           "<folderitem type=\"trash\" name=\"trash\" path=\"trash\"/>\n"
           "<folderitem type=\"draft\" name=\"draft\" path=\"draft\"/>\n"
           "</folder>\n</folderlist>\n";
    std::ofstream(rc + "/clawsrc") << "[Common]\nenable_aspell=0\ncheck_while_typing=0\nuse_spellchecker=0\n";
}

// Every process started for this test carries the marker in its environment; at the end
// their process groups are killed (never the test's own).
class Reaper {
  public:
    explicit Reaper(std::string marker) : marker_(std::move(marker)), env_("QV_MAIL_CLIENT_TEST", marker_) {}
    ~Reaper() {
        const std::string wanted = "QV_MAIL_CLIENT_TEST=" + marker_;
        const pid_t own = ::getpgrp();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::ifstream in(entry.path() / "environ", std::ios::binary);
            std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bool marked = false;
            for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
                if (env.compare(at, wanted.size() + 1, wanted + '\0') == 0) {
                    marked = true;
                    break;
                }
                if (env.find('\0', at) == std::string::npos) {
                    break;
                }
            }
            const pid_t pid = std::stoi(name);
            const pid_t group = ::getpgid(pid);
            if (marked && pid != ::getpid() && group > 0 && group != own) {
                ::kill(-group, SIGKILL);
            }
        }
    }

  private:
    std::string marker_;
    ScopedEnv env_;
};

struct Attachment {
    std::string name;
    QByteArray bytes;
    bool operator==(const Attachment&) const = default;
};

void PrintTo(const Attachment& a, std::ostream* os) {
    *os << '"' << a.name << "\" (" << a.bytes.size() << " bytes)";
}

// Header lines with their continuations joined.
QString unfold(const QString& headers) {
    QString out = headers;
    out.replace(QRegularExpression(QStringLiteral("\n[ \t]+")), QStringLiteral(" "));
    return out;
}

// The attachments of a saved message: each part with a file name, its body decoded.
std::vector<Attachment> attachments(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromUtf8(f.readAll());
    text.remove(QLatin1Char('\r'));
    const qsizetype headEnd = text.indexOf(QStringLiteral("\n\n"));
    const QRegularExpressionMatch b =
        QRegularExpression(QStringLiteral("boundary=\"?([^\";\\s]+)\"?")).match(unfold(text.left(headEnd)));
    if (!b.hasMatch()) {
        return {};
    }
    std::vector<Attachment> out;
    const QStringList parts = text.mid(headEnd).split(QStringLiteral("--") + b.captured(1));
    for (const QString& part : parts) {
        const qsizetype split = part.indexOf(QStringLiteral("\n\n"));
        if (split < 0) {
            continue;
        }
        const QString headers = unfold(part.left(split));
        const QRegularExpressionMatch name =
            QRegularExpression(QStringLiteral("filename=\"([^\"]*)\"|filename=([^;\\s]+)")).match(headers);
        if (!name.hasMatch()) {
            continue;
        }
        const QString body = part.mid(split + 2);
        QByteArray bytes = headers.contains(QStringLiteral("base64"), Qt::CaseInsensitive)
                               ? QByteArray::fromBase64(body.toLatin1())
                               : body.toUtf8();
        out.push_back(
            {(name.captured(1).isEmpty() ? name.captured(2) : name.captured(1)).toStdString(), bytes});
    }
    return out;
}

QByteArray contents(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first visible window whose name matches, waiting up to `wait` while events run.
std::string waitForWindow(const std::string& pattern, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string id = qv::test::visibleWindowMatching(pattern);
        if (!id.empty()) {
            return id;
        }
        QTest::qWait(200);
    }
    return "";
}

TEST(MailClient, TwoTickedDocumentsOpenOneComposeWindowHoldingBoth) {
    ASSERT_FALSE(sys::findProgram("claws-mail").empty()) << "install claws-mail (scripts/bootstrap)";
    ASSERT_FALSE(sys::findProgram("xdotool").empty()) << "install xdotool (scripts/bootstrap)";
    const std::string xDisplay = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    test::PreviewEnv env;
    qv::test::PrivateDesktop desk;
    qv::test::PrivateSessionBus bus;  // no portal answers on it
    ASSERT_TRUE(bus.start());
    // The mail client draws on the test's X server, without the accessibility bus.
    ScopedEnv display("DISPLAY", xDisplay);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv gdk("GDK_BACKEND", "x11");
    ScopedEnv noAccessibility("NO_AT_BRIDGE", "1");
    const std::string home = desk.path("home");
    writeClawsProfile(home);
    // Claws Mail is the desktop's mail client, as its own desktop entry registers it.
    desk.setDefault("x-scheme-handler/mailto", "claws-mail.desktop", "claws-mail %u");
    Reaper reaper(desk.root());

    frmPreview* w = env.load();
    ASSERT_NE(w, nullptr);
    w->show();
    std::vector<std::string> docs;
    for (const char* name : {"Invoice 42 231212101010.pdf", "Delivery note.pdf", "Left out.pdf"}) {
        docs.push_back(env.pdf(name, 1));
        w->AddDoc(docs.back(), name);
    }
    w->docList()->checkBox(2)->click();  // the third one unticked
    w->toolBars()->tool(QStringLiteral("ID_BtnSendEmail"))->trigger();
    EXPECT_TRUE(env.messages.shown.empty());
    EXPECT_TRUE(env.state().gbEmailOpt);
    EXPECT_EQ(env.countInLog("frmMail.SendMail -- through claws-mail"), 1);

    // One compose window.
    const std::string compose = waitForWindow("Compose message", 25s);
    ASSERT_FALSE(compose.empty()) << "no compose window";
    QTest::qWait(500);
    QDir().mkpath(QFileInfo(QString::fromStdString(gPicture)).absolutePath());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(gPicture)));
    const std::string windows = qv::test::run("xdotool search --onlyvisible --name 'Compose message'");
    EXPECT_EQ(windows, compose);

    // Saved as a draft from the window, the message holds the two ticked documents.
    qv::test::run("xdotool windowfocus --sync " + compose + " key ctrl+s");
    std::string draft;
    for (int i = 0; i < 100 && draft.empty(); ++i) {
        QTest::qWait(100);
        for (const auto& e : fs::directory_iterator(home + "/Mail/draft")) {
            const std::string n = e.path().filename();
            if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos) {
                draft = e.path();
            }
        }
    }
    ASSERT_FALSE(draft.empty()) << "the compose window saved no draft";
    const std::vector<Attachment> expected = {{"Invoice 42 231212101010.pdf", contents(docs[0])},
                                              {"Delivery note.pdf", contents(docs[1])}};
    EXPECT_EQ(attachments(QString::fromStdString(draft)), expected);
    // Nothing is taken from the previewer by emailing.
    EXPECT_EQ(w->Jobs()->Count(), 3);
    for (const std::string& d : docs) {
        EXPECT_TRUE(fs::exists(d)) << d;
    }
}

}  // namespace
}  // namespace qv::preview

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qv::preview::gPicture = argc > 1 ? argv[1] : "artifacts/mail-client.png";
    return qv::test::runTestsOnPrivateX<QApplication>(argc, argv);
}
