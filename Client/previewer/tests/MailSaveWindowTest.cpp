// The previewer's save and email commands, run through the window's tools: save
// with a scripted answer in place of the user at the file dialog; email through a
// real xdg-email run whose mailto handler (the private desktop's default) records
// the message it is given.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Client/previewer/ui/DocListWidget.h"
#include "Client/previewer/ui/ToolBars.h"
#include "Client/previewer/ui/frmPreview.h"
#include "Client/resources/StringTable.h"
#include "PreviewFixture.h"
#include "platform/system/Environment.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/desktop/PrivateDesktop.h"

namespace qv::preview {
namespace {

namespace fs = std::filesystem;
using test::PreviewEnv;

std::string readAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The user at the save dialog: answers with a prepared name and records what was asked.
class ScriptedSaveDialog final : public SaveDialog {
  public:
    std::string Choose(const SaveRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    bool ConfirmReplace(const std::string& path) override {
        replaceAsked.push_back(path);
        return replace;
    }
    std::string answer;
    bool replace = false;
    std::vector<SaveRequest> requests;
    std::vector<std::string> replaceAsked;
};

struct SaveSetup {
    PreviewEnv env;
    qv::test::PrivateDesktop desk;
    ScriptedSaveDialog dialog;
    frmPreview* w = nullptr;
    std::string doc;

    SaveSetup() {
        fs::create_directories(desk.path("home/Documents"));
        env.saveDialog = &dialog;
        w = env.load();
        doc = env.pdf("Invoice 231212.pdf", 2);
        w->AddDoc(doc, "Invoice");
        w->SetFileFocus(0);
    }
    void save() { w->toolBars()->tool("ID_BtnSave")->trigger(); }
};

TEST(SaveCommand, NamesGetPdfAndTheFolderIsRemembered) {
    struct Case {
        const char* typed;  // relative to the target folder; "" cancels
        const char* saved;  // the file that must hold the document
    };
    const Case cases[] = {
        {"report", "report.pdf"},
        {"report.PDF", "report.PDF"},
        {"Report.Pdf", "Report.Pdf"},
        {"report.pdf.txt", "report.pdf.txt.pdf"},
        {"sub dir/l'été \"1\".pdf", "sub dir/l'été \"1\".pdf"},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SaveSetup s;
        const std::string target = s.desk.path("out");
        fs::create_directories(target + "/sub dir");
        s.env.setViewer("SaveTo", "<unchanged>");
        s.dialog.answer = c.typed[0] != '\0' ? target + "/" + c.typed : "";
        s.save();
        ASSERT_EQ(s.dialog.requests.size(), 1U) << c.typed;
        if (c.saved == nullptr) {
            EXPECT_EQ(s.env.viewer("SaveTo"), "<unchanged>");
            EXPECT_TRUE(fs::is_empty(target + "/sub dir"));
            continue;
        }
        const std::string saved = target + "/" + c.saved;
        EXPECT_EQ(readAll(saved), readAll(s.doc)) << c.typed;
        EXPECT_EQ(s.env.viewer("SaveTo"), fs::path(saved).parent_path().string()) << c.typed;
        EXPECT_EQ(s.env.countInLog("frmPreview.DoSave -- New File Name : " + saved), 1) << c.typed;
        EXPECT_TRUE(s.env.messages.shown.empty()) << c.typed;
        // The document stays where it was, in the list.
        EXPECT_TRUE(fs::exists(s.doc));
        EXPECT_EQ(s.w->Jobs()->Count(), 1);
    }
}

TEST(SaveCommand, TheDialogOpensOnTheDocumentInTheRightFolder) {
    struct Case {
        const char* what;
        bool saveToExists;
        bool documentsExist;
        std::string expected;  // "saveTo", "documents" or "temp"
    };
    const Case cases[] = {
        {"remembered folder", true, true, "saveTo"},
        {"remembered folder gone", false, true, "documents"},
        {"no documents folder either", false, false, "temp"},
    };
    for (const Case& c : cases) {
        SaveSetup s;
        if (!c.documentsExist) {
            fs::remove(s.desk.path("home/Documents"));
        }
        const std::string saveTo = s.desk.path("last");
        if (c.saveToExists) {
            fs::create_directories(saveTo);
        }
        s.env.setViewer("SaveTo", saveTo);
        s.save();
        ASSERT_EQ(s.dialog.requests.size(), 1U) << c.what;
        const SaveRequest& r = s.dialog.requests[0];
        EXPECT_EQ(r.title, "Save As");
        EXPECT_EQ(r.filter, "PDF (*.pdf)");
        EXPECT_EQ(r.defaultName, "Invoice 231212.pdf");
        const std::string expected = c.expected == "saveTo"      ? saveTo
                                     : c.expected == "documents" ? s.desk.path("home/Documents")
                                                                 : qv::sys::tempFolder();
        EXPECT_EQ(fs::path(r.initialFolder).lexically_normal(), fs::path(expected).lexically_normal())
            << c.what;
    }
}

TEST(SaveCommand, OnlyTheShownDocumentIsSavedWhenSeveralAreTicked) {
    SaveSetup s;
    const std::string second = s.env.pdf("second.pdf", 1);
    s.w->AddDoc(second, "second");
    s.w->SetFileFocus(1);
    s.dialog.answer = s.desk.path("copy");
    s.save();
    ASSERT_EQ(s.env.messages.shown.size(), 1U);
    EXPECT_EQ(s.env.messages.shown[0], qv::res::loadString(201));
    EXPECT_EQ(s.env.messages.icons[0], MessageIcon::None);
    EXPECT_EQ(readAll(s.desk.path("copy.pdf")), readAll(second));
}

TEST(SaveCommand, FailuresAreToldAndNothingIsLost) {
    // A document deleted from the private folder behind the previewer's back: the
    // user is told before being asked where to save it.
    {
        SaveSetup s;
        fs::remove(s.doc);
        s.save();
        EXPECT_TRUE(s.dialog.requests.empty());
        ASSERT_EQ(s.env.messages.shown.size(), 1U);
        EXPECT_EQ(s.env.messages.shown[0].rfind("53\n", 0), 0U) << s.env.messages.shown[0];
        EXPECT_EQ(s.env.countInLog("ERROR - frmPreview.DoSave(...) - 53 : "), 1);
        EXPECT_EQ(s.w->Jobs()->Count(), 1);
    }
    // A folder under the chosen name: refused, the folder and the document kept.
    {
        SaveSetup s;
        s.env.setViewer("SaveTo", "<unchanged>");
        fs::create_directories(s.desk.path("taken.pdf/inside"));
        s.dialog.answer = s.desk.path("taken.pdf");
        s.save();
        ASSERT_EQ(s.env.messages.shown.size(), 1U);
        EXPECT_NE(s.env.messages.shown[0].find("taken.pdf"), std::string::npos) << s.env.messages.shown[0];
        EXPECT_TRUE(fs::is_directory(s.desk.path("taken.pdf/inside")));
        EXPECT_TRUE(fs::exists(s.doc));
        EXPECT_EQ(s.w->Jobs()->Count(), 1);
        EXPECT_EQ(s.env.viewer("SaveTo"), "<unchanged>");
    }
    // A name that only gets ".pdf" after the dialog names an existing file: the
    // user is asked, and a "no" leaves that file alone.
    for (const bool replace : {false, true}) {
        SaveSetup s;
        const std::string existing = s.desk.file("letter.pdf", "someone else's letter");
        s.dialog.answer = s.desk.path("letter");
        s.dialog.replace = replace;
        s.save();
        EXPECT_EQ(s.dialog.replaceAsked, (std::vector<std::string>{existing}));
        EXPECT_EQ(readAll(existing) == readAll(s.doc), replace);
    }
}

// ---- Email ----

struct MailSetup {
    PreviewEnv env;
    qv::test::PrivateDesktop desk;
    qv::test::PrivateSessionBus bus;  // a session bus on which no portal answers
    frmPreview* w = nullptr;
    std::vector<std::string> docs;

    explicit MailSetup(bool withMailClient = true) {
        EXPECT_TRUE(bus.start());
        if (withMailClient) {
            desk.installRecordingMailHandler();
        }
        w = env.load();
        for (const char* name : {"first job 231212.pdf", "l'été \"2\".pdf", "third.pdf"}) {
            docs.push_back(env.pdf(name, 1));
            w->AddDoc(docs.back(), name);
        }
    }
    void tick(int row, bool on) {
        if (w->docList()->checkBox(row)->isChecked() != on) {
            w->docList()->checkBox(row)->click();
        }
    }
    void email() { w->toolBars()->tool("ID_BtnSendEmail")->trigger(); }
    bool handlerStarted() const { return fs::exists(desk.path("recorded")); }
};

TEST(EmailCommand, TickedDocumentsGoAsOneMessage) {
    MailSetup m;
    m.tick(1, false);
    m.email();
    const std::vector<std::string> lines = m.desk.recorded();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(qv::test::mailtoAttachments(lines[0]), (std::vector<std::string>{m.docs[0], m.docs[2]}));
    EXPECT_TRUE(m.env.messages.shown.empty());
    EXPECT_TRUE(m.env.state().gbEmailOpt);
    EXPECT_TRUE(m.w->toolBars()->tool("ID_BtnSendEmail")->isEnabled());
    // Nothing is taken from the list or the folder by emailing.
    EXPECT_EQ(m.w->Jobs()->Count(), 3);
    for (const std::string& d : m.docs) {
        EXPECT_TRUE(fs::exists(d)) << d;
    }
    for (const char* line :
         {"frmPreview.GetAttachments -- gbMultiPrint : True",
          "frmPreview.GetAttachments -- Number of attachment files() : 2",
          "frmMail.SendMail -- AFTER  Sending email message", "frmPreview.EmailTo(...) AFTER  frmMail unload",
          "END - frmPreview.EmailTo(...)"}) {
        EXPECT_EQ(m.env.countInLog(line), 1) << line;
    }
}

TEST(EmailCommand, SingleDocumentModeSendsTheFirstJob) {
    MailSetup m;
    m.env.state().gbMultiPrint = false;
    m.tick(0, false);  // job 1 goes even when another row is the ticked one
    m.email();
    const std::vector<std::string> lines = m.desk.recorded();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(qv::test::mailtoAttachments(lines[0]), (std::vector<std::string>{m.docs[0]}));
}

TEST(EmailCommand, NothingTickedAsksForATick) {
    MailSetup m;
    for (int row = 0; row < 3; ++row) {
        m.tick(row, false);
    }
    m.w->toolBars()->tool("ID_SendMail")->trigger();  // the menu entry does the same
    EXPECT_EQ(m.env.messages.shown, (std::vector<std::string>{qv::res::loadString(187)}));
    EXPECT_FALSE(m.handlerStarted());
    EXPECT_TRUE(m.env.state().gbEmailOpt);
    EXPECT_EQ(m.env.countInLog("END - frmPreview.EmailTo(...)"), 1);
}

TEST(EmailCommand, NoMailClientSwitchesEmailOffAtOnce) {
    MailSetup m(/*withMailClient=*/false);
    m.email();
    ASSERT_EQ(m.env.messages.shown.size(), 1U);
    EXPECT_EQ(m.env.messages.shown[0], qv::res::loadString(186) + "\n" + qv::res::loadString(185));
    EXPECT_FALSE(m.env.state().gbEmailOpt);
    EXPECT_FALSE(m.w->toolBars()->tool("ID_BtnSendEmail")->isEnabled());
    EXPECT_FALSE(m.w->toolBars()->tool("ID_SendMail")->isEnabled());
    EXPECT_EQ(m.w->Jobs()->Count(), 3);
    for (const std::string& d : m.docs) {
        EXPECT_TRUE(fs::exists(d)) << d;
    }
}

TEST(EmailCommand, ThePreviewerLetsTheMessageWindowInFrontAndComesBackOnTop) {
    MailSetup m;
    m.env.setViewer("View", "0");
    m.env.state().gbAlwaysOnTop = true;
    m.w->show();
    m.w->MakeTopmost(true);
    m.email();
    ASSERT_EQ(m.desk.recorded().size(), 1U);
    // While the user writes the message, the previewer is out of the top layer.
    EXPECT_FALSE(m.w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Back in the previewer, it is on top again.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(m.w, &activate);
    EXPECT_TRUE(m.w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace
}  // namespace qv::preview
