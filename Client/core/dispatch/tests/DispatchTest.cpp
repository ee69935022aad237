// Dispatch by the print option with the real parts: the previewer window (offscreen),
// the print loop, the printer-property library and a private CUPS server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "Client/acrobat/Acrobat.h"
#include "Client/acrobat/SystemParts.h"
#include "Client/core/AppState.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/dispatch/PrintDispatch.h"
#include "Client/core/dispatch/qt/FrmPreviewControl.h"
#include "Client/previewer/core/PrintJobs.h"
#include "Client/previewer/ui/frmPreview.h"
#include "Client/printing/qt/PrintingService.h"
#include "platform/clock/TestClock.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/tiller/Tiller.h"
#include "tests/support/cups/CupsServer.h"

namespace qv::dispatch {
namespace {

// Keeps the text of every message shown, in order, and ignores the icon, so a test can check both
// how many messages appeared and what they said.
class Messages final : public UserMessages {
  public:
    void show(const std::string& text, MessageIcon) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// The real previewer control, counting the calls dispatch makes that leave no trace
// on an offscreen screen (flashing, restoring).
class CountingControl final : public PreviewerControl {
  public:
    // Holds only a reference, so the wrapped control must outlive this object; the fixture
    // declares both and builds them in that order in start().
    explicit CountingControl(PreviewerControl& real) : real_(real) {}
    void load() override { real_.load(); }
    void ShowPDF(const std::string& p, const std::string& n) override { real_.ShowPDF(p, n); }
    void AddDoc(const std::string& p, const std::string& n) override { real_.AddDoc(p, n); }
    void ChangeView() override { real_.ChangeView(); }
    void PrintProc(int& mode) override { real_.PrintProc(mode); }
    int failedDocuments() const override { return real_.failedDocuments(); }
    int documentCount() const override { return real_.documentCount(); }
    void removeDocument(const std::string& p) override { real_.removeDocument(p); }
    void AutoPrntWPrev() override { real_.AutoPrntWPrev(); }
    void FlashMe() override {
        // A flash is counted only while a previewer window is loaded, because a call on an
        // unloaded previewer does nothing; a test can then compare counts before and after a job.
        flashes += preview::frmPreview::Loaded() ? 1 : 0;
        real_.FlashMe();
    }
    bool isVisible() const override { return real_.isVisible(); }
    bool isMinimized() const override { return real_.isMinimized(); }
    void restore() override {
        ++restores;
        real_.restore();
    }
    void show() override { real_.show(); }
    void makeTopmost(bool on) override { real_.makeTopmost(on); }
    void unload() override { real_.unload(); }
    void processEvents() override { real_.processEvents(); }
    int flashes = 0, restores = 0;

  private:
    PreviewerControl& real_;
};

// Each test gets its own CUPS server, and every client file lives in a folder inside it; the
// constructor's options let a derived fixture start the server differently.
class DispatchTest : public ::testing::Test {
  protected:
    explicit DispatchTest(testsupport::CupsServer::Options options = {}) : server_(options) {}
    // The client, spool and temp folders are created first, then the environment is pointed at
    // them: config goes under folder_, and TMPDIR names folder_/tmp, which privateFile() relies
    // on. TEMP and temp are removed so they cannot take precedence.
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        folder_ = server_.folder() + "/client";
        spool_ = folder_ + "/spool/";
        for (const auto& d : {folder_, spool_, folder_ + "/tmp"})
            ::mkdir(d.c_str(), 0700);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        ::setenv("TMPDIR", (folder_ + "/tmp").c_str(), 1);
        ::unsetenv("TEMP");
        ::unsetenv("temp");
        // All three registry hives are files in the client folder, so settings written by one test
        // never reach another.
        registry_ = std::make_unique<reg::HiveRegistry>(
            reg::HiveLocations{folder_ + "/user.reg", folder_ + "/machine.reg", folder_ + "/config.reg"});
        settings_ = std::make_unique<Settings>(*registry_);
        state_.gsSpoolPath = spool_;
    }
    void TearDown() override {
        // The busy flag is cleared before Unload(false) so a previewer left busy by a case still
        // goes away; the event pass that follows handles what the unload posted. Tests that loop
        // over cases call this between them as well.
        if (auto* f = preview::frmPreview::Loaded()) {
            state_.previewerBusy = false;
            f->Unload(false);
        }
        QCoreApplication::processEvents();
    }
    // Everything is built after the test has written its settings (they are read at start).
    void start(AcrobatLink* acrobat = nullptr,
               std::function<bool(const std::string&, const std::string&, std::string&)> acrobatPrint = {}) {
        // Both flags default to true when unset, which is why the default test sees the print
        // dialog.
        state_.gbView = settings_->GetFlag(kSectionViewer, "View", true);
        state_.gbPrintCopyN = settings_->GetFlag(kSectionViewer, "PrintCopyN", true);
        // The test clock fills both clock slots; acrobatPrint is empty unless a test hands one in,
        // and then it takes over direct printing.
        printing::PrintingService::Dependencies pd{settings_.get(), &state_, &clock_, &clock_, &messages_, {},
                                                   std::move(acrobatPrint)};
        printing_ = std::make_unique<printing::PrintingService>(pd);
        preview::PreviewerServices ps;
        ps.settings = settings_.get();
        ps.state = &state_;
        ps.setSettingsMenuEnabled = [this](bool on) { menuEnabled_ = on; };
        // Dispatch talks to the counting wrapper, which forwards every call to this real control;
        // the wrapper exists only so flashes and restores can be counted.
        real_ = std::make_unique<FrmPreviewControl>(ps, *printing_);
        control_ = std::make_unique<CountingControl>(*real_);
        PrintDispatch::Dependencies dd;
        dd.settings = settings_.get();
        dd.state = &state_;
        dd.previewer = control_.get();
        dd.acrobat = acrobat;
        // The previewer and dispatch share the one menuEnabled_ flag, so a test sees the last
        // value either of them set.
        dd.setSettingsMenuEnabled = [this](bool on) { menuEnabled_ = on; };
        dispatch_ = std::make_unique<PrintDispatch>(dd);
    }
    // A claimed job in the spool folder; returns its document path.
    std::string claimedJob(const std::string& base, int pages,
                           const std::vector<std::pair<std::string, std::string>>& printInfo = {}) {
        // Writes a PDF of the given page count as spool/base.ppf; a .pcf is written only when
        // printInfo has entries, each under the "Print Info" section.
        std::string ppf = spool_ + base + ".ppf";
        EXPECT_TRUE(testsupport::writeTestPdf(ppf, pages));
        for (const auto& [k, v] : printInfo)
            ini::writeString(spool_ + base + ".pcf", "Print Info", k, v);
        return ppf;
    }
    // Where the intake step is expected to put a job's files once it is moved out of the spool
    // folder.
    std::string privateFile(const std::string& name) const { return folder_ + "/tmp/058111/" + name; }
    static bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }
    // Settings are read when start() builds the objects, so a test must call this before start().
    void set(const char* section, const char* name, const char* value) {
        settings_->SaveSetting(kApp, section, name, value);
    }

    // Declared first, so the server is built before every other member and destroyed after them
    // all.
    testsupport::CupsServer server_;
    std::string folder_, spool_;
    std::unique_ptr<reg::HiveRegistry> registry_;
    std::unique_ptr<Settings> settings_;
    AppState state_;
    TestClock clock_;
    Messages messages_;
    std::unique_ptr<printing::PrintingService> printing_;
    std::unique_ptr<FrmPreviewControl> real_;
    std::unique_ptr<CountingControl> control_;
    std::unique_ptr<PrintDispatch> dispatch_;
    bool menuEnabled_ = false;
};

// Only the last extension goes: "a.b.pdf" gives "a.b", and a name with no dot is returned whole.
TEST(DisplayNameTest, LastExtensionRemoved) {
    const std::pair<const char*, const char*> cases[] = {
        {"/t/058111/report 2612052222001.pdf", "report 2612052222001"},
        {"/t/058111/a.b.pdf", "a.b"},
        {"/t/058111/noext", "noext"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(PrintDispatch::DisplayName(path), name);
}

// With no settings written, View and PrintCopyN are both true, so dispatch opens a modal Print
// dialog. The zero-delay timer fires inside that dialog's event loop and presses OK, and
// ProcessJob returns only after the print has run.
TEST_F(DispatchTest, DefaultsPrintDirectlyThroughTheDialog) {
    start();
    std::string ppf = claimedJob("report 2612052222001", 2, {{"dmCopies", "1"}});
    int dialogs = 0;
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Print");
        ++dialogs;
        dlg->findChild<QPushButton*>("cmdOK")->click();
    });
    dispatch_->ProcessJob(ppf);
    EXPECT_EQ(dialogs, 1);
    // Exactly one job must reach the server; every copy of the document is then gone, the
    // previewer has been unloaded, and the settings menu is enabled again.
    auto ids = server_.jobIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(server_.waitForJobEnd(ids[0]), 9);
    EXPECT_FALSE(exists(ppf));
    EXPECT_FALSE(exists(privateFile("report 2612052222001.pdf")));
    EXPECT_FALSE(exists(privateFile("report 2612052222001.pcf")));
    EXPECT_EQ(preview::frmPreview::Loaded(), nullptr);
    EXPECT_TRUE(menuEnabled_);
    EXPECT_TRUE(messages_.shown.empty());
}

// With View and Action both 0 the job is still moved into the private folder, but it is neither
// printed nor shown, and the busy flag ends cleared.
TEST_F(DispatchTest, ViewOffWithActionZeroLeavesTheJobAlone) {
    set(kSectionViewer, "View", "0");
    set(kSectionViewer, "Action", "0");
    start();
    std::string ppf = claimedJob("odd 2612052222002", 1);
    dispatch_->ProcessJob(ppf);
    EXPECT_TRUE(exists(privateFile("odd 2612052222002.pdf")));
    EXPECT_EQ(preview::frmPreview::Loaded(), nullptr);
    EXPECT_TRUE(server_.jobIds().empty());
    EXPECT_FALSE(state_.previewerBusy);
}

// The first job opens the previewer and the test minimises it by hand; the second job must be
// added as item 2 and must bring the window back, with one restore call and one extra flash.
TEST_F(DispatchTest, SecondJobRestoresAndFlashesTheMinimisedPreviewer) {
    set(kSectionViewer, "View", "0");
    set(kSectionViewer, "Action", "1");
    set(kSectionViewer, "MultiPrint", "1");
    start();
    std::string first = claimedJob("one 2612052222003", 1);
    dispatch_->ProcessJob(first);
    preview::frmPreview* form = preview::frmPreview::Loaded();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(state_.previewerBroughtUp);
    form->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->isMinimized());
    // Read before the second job, so flashes made while the first job was shown do not count.
    const int flashesBefore = control_->flashes;
    std::string second = claimedJob("two 2612052222004", 1);
    dispatch_->ProcessJob(second);
    ASSERT_EQ(form->Jobs()->Count(), 2);
    EXPECT_EQ(form->Jobs()->Item(2)->DisplayName, "two 2612052222004");
    EXPECT_EQ(control_->restores, 1);
    EXPECT_FALSE(form->isMinimized());
    EXPECT_EQ(control_->flashes, flashesBefore + 1);
    EXPECT_FALSE(state_.previewerBusy);
    EXPECT_TRUE(server_.jobIds().empty());
}

// AutoPrntWPrev with PrintCopyN at 0 prints without a dialog; the previewer unloads itself once
// its list is empty, and it is never flashed.
TEST_F(DispatchTest, AutoPrintWithPreviewPrintsWithoutShowing) {
    set(kSectionViewer, "View", "0");
    set(kSectionViewer, "Action", "1");
    set(kSectionViewer, "MultiPrint", "1");
    set(kSectionViewer, "AutoPrntWPrev", "1");
    set(kSectionViewer, "PrintCopyN", "0");
    start();
    std::string ppf = claimedJob("auto 2612052222005", 2);
    dispatch_->ProcessJob(ppf);
    auto ids = server_.jobIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(server_.waitForJobEnd(ids[0]), 9);
    EXPECT_EQ(preview::frmPreview::Loaded(), nullptr);  // printed: its list ran empty
    EXPECT_EQ(control_->flashes, 0);
}

// The server is started with options under which it has no printer, so the direct print fails and
// shows the "No printer is installed." message.
class NoPrinterDispatchTest : public DispatchTest {
  protected:
    NoPrinterDispatchTest() : DispatchTest(testsupport::CupsServer::Options{{}, "", "", false}) {}
};

// A direct print that fails shows one message, keeps the private PDF and lists it in a visible
// previewer under its display name.
TEST_F(NoPrinterDispatchTest, DirectPrintThatFailsKeepsTheDocumentInThePreviewer) {
    set(kSectionViewer, "PrintCopyN", "0");
    start();
    std::string ppf = claimedJob("kept 2612052222006", 1);
    dispatch_->ProcessJob(ppf);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_NE(messages_.shown[0].find("No printer is installed."), std::string::npos);
    EXPECT_TRUE(exists(privateFile("kept 2612052222006.pdf")));
    preview::frmPreview* form = preview::frmPreview::Loaded();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(form->Jobs()->Count(), 1);
    EXPECT_EQ(form->Jobs()->Item(1)->DisplayName, "kept 2612052222006");  // a row with its name
}

// Direct printing while the previewer holds a document kept from a failed print that
// the user unticked: the new job prints and goes, the kept document stays listed.
TEST_F(DispatchTest, DirectPrintLeavesDocumentsKeptFromAnEarlierFailure) {
    set(kSectionViewer, "PrintCopyN", "0");
    start();
    // cupsreject makes the qvtest queue refuse jobs, so the first print fails and its document
    // stays in the previewer; unticking it below stands for the user keeping it aside.
    ASSERT_EQ(std::system("cupsreject qvtest"), 0);
    std::string first = claimedJob("first 2612052222007", 1);
    dispatch_->ProcessJob(first);
    ASSERT_EQ(messages_.shown.size(), 1u);
    preview::frmPreview* form = preview::frmPreview::Loaded();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->Jobs()->Count(), 1);
    form->Jobs()->Item(1)->IsChecked = false;  // the user keeps it for later

    // Once the queue accepts jobs again, the second job prints and its file goes; the message
    // count staying at one shows that no second error was raised, and the unticked first document
    // is still the only row.
    ASSERT_EQ(std::system("cupsaccept qvtest"), 0);
    std::string second = claimedJob("second 2612052222008", 2);
    dispatch_->ProcessJob(second);
    EXPECT_EQ(messages_.shown.size(), 1u);
    auto ids = server_.jobIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(server_.waitForJobEnd(ids[0]), 9);
    EXPECT_FALSE(exists(privateFile("second 2612052222008.pdf")));
    form = preview::frmPreview::Loaded();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->Jobs()->Count(), 1);
    EXPECT_EQ(form->Jobs()->Item(1)->Path, privateFile("first 2612052222007.pdf"));
    EXPECT_TRUE(exists(privateFile("first 2612052222007.pdf")));
}

// The external viewer's link, keeping the commands it was given; the command named
// by refuse is not carried out.
class RecordingViewer final : public AcrobatLink {
  public:
    bool AcrobatIsRunning() override { return running; }
    bool DoDDE(const std::string& command, bool startIfNeeded) override {
        commands.push_back(command);
        EXPECT_TRUE(startIfNeeded);
        running = true;
        return refuse.empty() || command.rfind(refuse, 0) != 0;
    }
    std::vector<std::string> commands;
    std::string refuse;
    bool running = false;
};

// Each case refuses one command. Refusing nothing sends both commands and shows no previewer;
// refusing the open command still sends both but falls back to the previewer; refusing "[]" stops
// after the first command and also falls back.
TEST_F(DispatchTest, ActionTwoOpensTheJobInTheViewerOrElseShowsItInThePreviewer) {
    set(kSectionViewer, "View", "0");
    set(kSectionViewer, "Action", "2");
    set(kSectionViewer, "MultiPrint", "1");
    struct Case {
        std::string refuse;
        std::vector<std::string> sentPrefixes;
        bool inPreviewer;
    };
    const std::vector<Case> cases = {
        {"", {"[]", "[FileOpenEx("}, false},
        {"[FileOpenEx(", {"[]", "[FileOpenEx("}, true},
        {"[]", {"[]"}, true},  // the viewer cannot be brought up: nothing more is sent
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("refused: " + c.refuse);
        RecordingViewer viewer;
        viewer.refuse = c.refuse;
        start(&viewer);
        // The name holds double quotes to test how the path is quoted, and n keeps each case's
        // files apart.
        const std::string base = "say \"hi\" 26120522221" + std::to_string(n++);
        std::string ppf = claimedJob(base, 1);
        dispatch_->ProcessJob(ppf);
        const std::string pdf = privateFile(base + ".pdf");
        ASSERT_EQ(viewer.commands.size(), c.sentPrefixes.size());
        for (size_t i = 0; i < c.sentPrefixes.size(); ++i)
            EXPECT_EQ(viewer.commands[i].rfind(c.sentPrefixes[i], 0), 0u) << viewer.commands[i];
        if (viewer.commands.size() == 2) {
            // The path goes whole, its quotes doubled.
            std::string quoted;
            // The expected command doubles every quote in the path: a name such as say "hi"
            // appears as say ""hi"" inside FileOpenEx("...").
            for (char ch : pdf)
                quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            EXPECT_EQ(viewer.commands[1], "[FileOpenEx(\"" + quoted + "\")]");
        }
        EXPECT_TRUE(exists(pdf));  // the document stays either way
        preview::frmPreview* form = preview::frmPreview::Loaded();
        if (c.inPreviewer) {
            ASSERT_NE(form, nullptr);
            EXPECT_TRUE(form->isVisible());
            ASSERT_EQ(form->Jobs()->Count(), 1);
            EXPECT_EQ(form->Jobs()->Item(1)->Path, pdf);
        } else {
            EXPECT_TRUE(form == nullptr || !form->isVisible());
        }
        EXPECT_FALSE(state_.previewerBusy);
        // start() has rebuilt every object around this case's viewer, which is destroyed at the
        // end of the iteration, so the previewer is torn down here before the next case.
        TearDown();
    }
}

// With AcPDF set, a direct print goes only through the acrobatPrint callback. When the callback
// succeeds, the PDF is deleted; when it fails, the reason it wrote becomes the one message shown,
// and the PDF is kept in a loaded previewer.
TEST_F(DispatchTest, WithAcPdfADirectPrintGoesThroughTheViewer) {
    set(kSectionViewer, "AcPDF", "1");
    set(kSectionViewer, "PrintCopyN", "0");  // no print dialog
    struct Case {
        bool viewerPrints;
    };
    int n = 0;
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.viewerPrints);
        std::vector<std::pair<std::string, std::string>> calls;
        start(nullptr, [&](const std::string& printer, const std::string& path, std::string& why) {
            calls.emplace_back(printer, path);
            // Checked inside the callback, this shows the document is handed over before it is
            // deleted.
            EXPECT_TRUE(exists(path));  // the viewer gets the document while it is there
            if (!c.viewerPrints)
                why = "The printer \"qvtest\" did not take it.";
            return c.viewerPrints;
        });
        messages_.shown.clear();
        const std::string base = "via viewer 26120522222" + std::to_string(n++);
        std::string ppf = claimedJob(base, 2);
        dispatch_->ProcessJob(ppf);
        const std::string pdf = privateFile(base + ".pdf");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], std::make_pair(std::string("qvtest"), pdf));
        EXPECT_TRUE(server_.jobIds().empty());  // nothing through the built-in engine
        if (c.viewerPrints) {
            EXPECT_FALSE(exists(pdf));
            EXPECT_TRUE(messages_.shown.empty());
        } else {
            EXPECT_TRUE(exists(pdf));
            ASSERT_EQ(messages_.shown.size(), 1u);
            EXPECT_NE(messages_.shown[0].find("did not take it"), std::string::npos) << messages_.shown[0];
            ASSERT_NE(preview::frmPreview::Loaded(), nullptr);
        }
        TearDown();
    }
}

// The viewer's side of the conversation, keeping each command and its options.
class RecordingBridge final : public acrobat::Conversation, public acrobat::ProcessTable {
  public:
    bool present() override { return true; }
    bool open(std::chrono::milliseconds) override { return true; }
    bus::ViewerReply execute(const std::string& command, std::chrono::milliseconds,
                             const bus::PrintOptions& options) override {
        sent.emplace_back(command, options);
        bus::ViewerReply r;
        r.status = bus::ViewerReply::Status::Done;
        return r;
    }
    void requestClose() override {}
    bool ExistsInMemory(const std::string&) override { return true; }
    void KillProcess(const std::string&) override {}
    std::vector<std::pair<std::string, bus::PrintOptions>> sent;
};

// A real Acrobat object runs on the recording bridge; the dialog's copies are set to 5, and the
// one command sent must name the private PDF and qvtest and carry copies=5 in its options.
TEST_F(DispatchTest, WithAcPdfThePrintDialogsChoicesGoToTheViewerWithTheDocument) {
    set(kSectionViewer, "AcPDF", "1");
    set(kSectionViewer, "PrintCopyN", "1");  // the print dialog is shown
    RecordingBridge bridge;
    acrobat::Acrobat::Dependencies ad;
    ad.settings = settings_.get();
    ad.clock = &clock_;
    ad.messages = &messages_;
    ad.processes = &bridge;
    ad.conversation = &bridge;
    ad.printers = acrobat::cupsPrinters;
    ad.printOptions = tiller::heldOptions;
    ad.bridgePath = "/opt/quorvex/Acroview.EXE";
    acrobat::Acrobat viewer(ad);
    start(nullptr, [&viewer](const std::string& printer, const std::string& path, std::string& why) {
        return viewer.PrintToPrinter2(printer, path, why);
    });
    std::string ppf = claimedJob("chosen 2612052222301", 2, {{"dmFields", "256"}, {"dmCopies", "1"}});
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        dlg->findChild<QSpinBox*>("spnCopies")->setValue(5);
        dlg->findChild<QPushButton*>("cmdOK")->click();
    });
    dispatch_->ProcessJob(ppf);
    ASSERT_EQ(bridge.sent.size(), 1u);
    EXPECT_EQ(bridge.sent[0].first.rfind("[FilePrintToEx(\"" + privateFile("chosen 2612052222301.pdf") + "\" \"qvtest\" ", 0),
              0u)
        << bridge.sent[0].first;
    const bus::PrintOptions& options = bridge.sent[0].second;
    EXPECT_NE(std::find(options.begin(), options.end(), bus::PrintOptions::value_type{"copies", "5"}), options.end())
        << ::testing::PrintToString(options);
    EXPECT_TRUE(server_.jobIds().empty());  // the viewer prints, not the built-in engine
    EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
}  // namespace qv::dispatch

int main(int argc, char** argv) {
    // The platform must be set before QApplication is built; with offscreen, windows and modal
    // dialogs work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
