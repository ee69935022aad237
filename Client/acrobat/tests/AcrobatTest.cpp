// The client's Acrobat module over a recording bridge, a process table of its own and
// virtual time: the order of calls, the bounded waits, the version-7 rule, printing.
#include <gtest/gtest.h>

#include "Client/acrobat/Acrobat.h"
#include "Client/acrobat/AcrobatSources.h"
#include "Client/core/Settings.h"
#include "Client/core/tests/CoreTestSupport.h"
#include "Client/resources/StringTable.h"
#include "platform/clock/TestClock.h"

namespace qv::acrobat {
namespace {

// A bridge that keeps a trace of what it was asked. It appears on the bus
// appearAfterMs after being started (never when negative) and answers each command
// with the reply given for it (done when none is given).
struct FakeBridge final : public Conversation, public ProcessTable {
    explicit FakeBridge(TestClock& c) : clockPtr(&c) {}
    TestClock* clockPtr;
    std::vector<std::string> calls;
    std::vector<bus::PrintOptions> sentOptions;
    bool running = false;
    int appearAfterMs = 0;
    uint64_t startedAt = 0;
    bool answers = true;
    std::map<std::string, bus::ViewerReply> replies;

    bool onBus() const {
        return running && appearAfterMs >= 0 && clockPtr->virtualMs() >= startedAt + static_cast<uint64_t>(appearAfterMs);
    }
    bool start(const std::string& program) {
        calls.push_back("start " + program);
        running = true;
        startedAt = clockPtr->virtualMs();
        return true;
    }
    bool present() override { return onBus(); }
    bool open(std::chrono::milliseconds) override {
        calls.push_back("open");
        return onBus() && answers;
    }
    bus::ViewerReply execute(const std::string& command, std::chrono::milliseconds,
                             const bus::PrintOptions& options) override {
        calls.push_back(command);
        sentOptions.push_back(options);
        auto it = replies.find(command);
        if (it != replies.end())
            return it->second;
        bus::ViewerReply ok;
        ok.status = bus::ViewerReply::Status::Done;
        return ok;
    }
    void requestClose() override {
        calls.push_back("close");
        running = false;
    }
    bool ExistsInMemory(const std::string& name) override {
        calls.push_back("exists " + name);
        return running;
    }
    void KillProcess(const std::string& name) override {
        calls.push_back("kill " + name);
        running = false;
    }
};

class AcrobatTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
    reg::HiveRegistry registry_{test::hivesIn(dir_.path())};
    Settings settings_{registry_};
    TestClock clock_;
    test::RecordingMessages messages_;
    FakeBridge bridge_{clock_};
    std::vector<PrinterEntry> printers_;
    std::string desktopApp_;

    Acrobat::Dependencies deps(const std::string& bridgePath = "/opt/quorvex/Acroview.EXE") {
        Acrobat::Dependencies d;
        d.settings = &settings_;
        d.clock = &clock_;
        d.messages = &messages_;
        d.processes = &bridge_;
        d.conversation = &bridge_;
        d.wait = [this](uint32_t ms) { clock_.sleepMs(ms); };
        d.startHidden = [this](const std::string& p) { return bridge_.start(p); };
        d.printers = [this] { return printers_; };
        d.printOptions = [](const std::string& printer) {
            return printer == "office" ? bus::PrintOptions{{"copies", "2"}, {"sides", "two-sided-long-edge"}}
                                       : bus::PrintOptions{};
        };
        d.desktopApplication = [this] { return desktopApp_; };
        d.fileExists = [](const std::string& p) { return p.rfind("/usr/bin/", 0) == 0; };
        d.bridgePath = bridgePath;
        return d;
    }
    std::string setting(const char* section, const char* name) {
        return settings_.GetSetting(kApp, section, name, "<absent>");
    }
    std::string notFoundText() { return res::loadString(166) + "." + "\n" + res::loadString(165); }
};

TEST_F(AcrobatTest, StartsTheBridgeHiddenWaitsForItAndSendsTheCommand) {
    Acrobat acrobat(deps());
    bridge_.appearAfterMs = 700;
    EXPECT_TRUE(acrobat.DoDDE("[FileOpenEx(\"/tmp/a.pdf\")]", true));
    EXPECT_EQ(bridge_.calls, (std::vector<std::string>{"exists Acroview.EXE", "start /opt/quorvex/Acroview.EXE",
                                                       "open", "[FileOpenEx(\"/tmp/a.pdf\")]"}));
    EXPECT_TRUE(acrobat.started());
    EXPECT_EQ(setting("Settings", "AcrobatExeName"), "Acroview.EXE");
    EXPECT_EQ(setting("Settings", "AcrobatDDEWait"), "5000");
    EXPECT_GE(clock_.totalSleptMs(), 700u);
    EXPECT_TRUE(messages_.shown.empty());

    // Running: no second start.
    bridge_.calls.clear();
    EXPECT_TRUE(acrobat.DoDDE("[]", true));
    EXPECT_EQ(bridge_.calls, (std::vector<std::string>{"exists Acroview.EXE", "open", "[]"}));
    EXPECT_TRUE(bridge_.sentOptions.back().empty());  // only a print carries options
}

TEST_F(AcrobatTest, ABridgeThatNeverAnswersCostsAtMostTheWaitThenTheUserIsTold) {
    struct Case {
        std::string storedWait;  // "" : not set
        uint32_t expectedWait;
        bool appears;  // on the bus, but never answering
    };
    const std::vector<Case> cases = {{"", 5000, false}, {"2000", 2000, true}, {"abc", 5000, true}, {"-3", 5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("AcrobatDDEWait " + c.storedWait);
        settings_.SaveSetting(kApp, kSectionSettings, "AcrobatDDEWait", c.storedWait);
        messages_.shown.clear();
        bridge_ = FakeBridge(clock_);
        bridge_.appearAfterMs = c.appears ? 0 : -1;
        bridge_.answers = false;
        Acrobat acrobat(deps());
        const uint64_t before = clock_.virtualMs();
        EXPECT_FALSE(acrobat.DoDDE("[FileOpenEx(\"/tmp/a.pdf\")]", true));
        const uint64_t spent = clock_.virtualMs() - before;
        // Starting waits up to the wait for the name, then the conversation is tried for the wait.
        EXPECT_GE(spent, c.expectedWait);
        EXPECT_LE(spent, 2 * c.expectedWait + 2 * Acrobat::kRetryPauseMs);
        EXPECT_EQ(std::count(bridge_.calls.begin(), bridge_.calls.end(), "[FileOpenEx(\"/tmp/a.pdf\")]"), 0);
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(messages_.shown[0].rfind(notFoundText(), 0), 0u) << messages_.shown[0];
        EXPECT_EQ(setting("Settings", "AcrobatDDEWait"), std::to_string(c.expectedWait));
    }
}

TEST_F(AcrobatTest, ARefusedCommandIsReportedOnceAndPrintRefusalsAreLeftToThePrintLoop) {
    Acrobat acrobat(deps());
    bus::ViewerReply refused;
    refused.status = bus::ViewerReply::Status::Refused;
    refused.error = "The PDF viewer ended at once (exit code 1).";
    bridge_.replies["[FileOpenEx(\"/tmp/a.pdf\")]"] = refused;
    EXPECT_FALSE(acrobat.DoDDE("[FileOpenEx(\"/tmp/a.pdf\")]", true));
    EXPECT_EQ(messages_.shown, std::vector<std::string>{refused.error});
    EXPECT_EQ(acrobat.lastProblem(), refused.error);

    printers_ = {{"office", "Generic PDF Printer", "socket://127.0.0.1:9100"}};
    bridge_.replies["[FilePrintToEx(\"/tmp/a.pdf\" \"office\" \"Generic PDF Printer\" \"socket://127.0.0.1:9100\")]"] =
        refused;
    std::string why;
    EXPECT_FALSE(acrobat.PrintToPrinter2("office", "/tmp/a.pdf", why));
    EXPECT_EQ(why, refused.error);
    EXPECT_EQ(messages_.shown.size(), 1u);
}

TEST_F(AcrobatTest, PrintsOnTheFirstPrinterOfThatNameAndRefusesAnUnknownOne) {
    printers_ = {{"other", "X", "usb://x"}, {"office", "Generic PDF Printer", "socket://127.0.0.1:9100"},
                 {"office", "second", "ipp://y"}};
    Acrobat acrobat(deps());
    std::string why;
    EXPECT_TRUE(acrobat.PrintToPrinter2("office", "/tmp/Job \"1\".pdf", why));
    EXPECT_EQ(bridge_.calls.back(),
              "[FilePrintToEx(\"/tmp/Job \"\"1\"\".pdf\" \"office\" \"Generic PDF Printer\" \"socket://127.0.0.1:9100\")]");
    // The options the program holds for that printer go with it.
    EXPECT_EQ(bridge_.sentOptions.back(),
              (bus::PrintOptions{{"copies", "2"}, {"sides", "two-sided-long-edge"}}));

    bridge_.calls.clear();
    EXPECT_FALSE(acrobat.PrintToPrinter2("Office", "/tmp/a.pdf", why));
    EXPECT_NE(why.find("Office"), std::string::npos);
    EXPECT_TRUE(bridge_.calls.empty());  // nothing sent, nothing started
}

TEST_F(AcrobatTest, ProgramNameWithoutABridgeIsTheStoredOneOrTheDefault) {
    Acrobat none(deps(""));
    EXPECT_FALSE(none.AcrobatIsRunning());
    EXPECT_EQ(bridge_.calls, std::vector<std::string>{"exists AcroRd32.exe"});
    EXPECT_EQ(setting("Settings", "AcrobatExeName"), "AcroRd32.exe");

    settings_.SaveSetting(kApp, kSectionSettings, "AcrobatExeName", "viewer.bin");
    bridge_.calls.clear();
    Acrobat stored(deps(""));
    stored.AcrobatIsRunning();
    EXPECT_EQ(bridge_.calls, std::vector<std::string>{"exists viewer.bin"});
    // Without a bridge nothing can be started: the user is told, nothing hangs.
    EXPECT_FALSE(stored.DoDDE("[]", true));
    EXPECT_EQ(messages_.shown.size(), 1u);
}

TEST_F(AcrobatTest, VersionSevenAlreadyRunningOnFirstUse) {
    registry_.setValue(reg::Root::ClassesRoot, kVersionKey, reg::Value::text("", "7.0"), true);
    struct Case {
        std::string isFirstRun;  // "" : absent
        std::optional<std::string> adobe7Lock;
        bool killed, settingsWritten, running;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, true, true, false},
        {"", "1", true, true, false},
        {"1", "0", true, false, false},
        {"0", std::nullopt, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("IsFirstRun " + c.isFirstRun + " Adobe7Lock " + c.adobe7Lock.value_or("absent"));
        registry_.deleteKey(reg::Root::CurrentUser, "Software\\VB and VBA Program Settings");
        if (!c.isFirstRun.empty())
            settings_.SaveSetting(kApp, kSectionSettings, "IsFirstRun", c.isFirstRun);
        if (c.adobe7Lock)
            settings_.SaveSetting(kApp, kSectionSettings, "Adobe7Lock", *c.adobe7Lock);
        bridge_ = FakeBridge(clock_);
        bridge_.running = true;
        Acrobat acrobat(deps());
        acrobat.FindAcrobatReader();  // AcPDF off: only path and version
        ASSERT_EQ(acrobat.acrobatVersion(), 7);
        // FindAcrobatReader ends the first use for good.
        if (c.isFirstRun.empty())
            registry_.deleteValue(reg::Root::CurrentUser, kUserSettingsKey, "IsFirstRun");
        else
            settings_.SaveSetting(kApp, kSectionSettings, "IsFirstRun", c.isFirstRun);
        EXPECT_EQ(acrobat.AcrobatIsRunning(), c.running);
        EXPECT_EQ(std::count(bridge_.calls.begin(), bridge_.calls.end(), "kill Acroview.EXE"), c.killed ? 1 : 0);
        if (c.settingsWritten) {
            EXPECT_EQ(setting("Viewer", "Action"), "2");
            EXPECT_EQ(setting("Viewer", "PrintCopyN"), "0");
            EXPECT_EQ(setting("Viewer", "View"), "0");
            EXPECT_EQ(setting("Settings", "IsFirstRun"), "0");
        } else {
            EXPECT_EQ(setting("Viewer", "Action"), "<absent>");
        }
        if (c.killed) {
            // The next command starts a new hidden bridge.
            bridge_.calls.clear();
            EXPECT_TRUE(acrobat.DoDDE("[]", true));
            EXPECT_EQ(bridge_.calls[1], "start /opt/quorvex/Acroview.EXE");
        }
    }
}

TEST_F(AcrobatTest, FindAcrobatReaderChecksTheProgramOnlyWithAcPdf) {
    struct Case {
        std::string registryCommand;  // "" : none
        std::string desktopApp;
        bool acPdf;
        std::string expectedPath;
        bool toldNotFound, broughtUp;
    };
    const std::vector<Case> cases = {
        {"\"/usr/bin/mupdf\" \"%1\"", "", true, "/usr/bin/mupdf", false, true},
        {"\"/opt/gone/viewer\" \"%1\"", "/usr/bin/evince", true, "/opt/gone/viewer", true, false},
        {"", "/usr/bin/evince", true, "/usr/bin/evince", false, true},
        {"", "", true, "", true, false},
        {"", "", false, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registryCommand + " | " + c.desktopApp);
        registry_.deleteKey(reg::Root::LocalMachine, kOpenCommandKey);
        if (!c.registryCommand.empty())
            registry_.setValue(reg::Root::LocalMachine, kOpenCommandKey, reg::Value::text("", c.registryCommand), true);
        settings_.SaveSetting(kApp, kSectionViewer, "AcPDF", c.acPdf ? "1" : "0");
        desktopApp_ = c.desktopApp;
        messages_.shown.clear();
        bridge_ = FakeBridge(clock_);
        Acrobat acrobat(deps());
        acrobat.FindAcrobatReader();
        EXPECT_EQ(acrobat.acrobatPath(), c.expectedPath);
        EXPECT_EQ(acrobat.acrobatVersion(), 8);  // no version in the registry: the bridge's own
        EXPECT_EQ(!messages_.shown.empty() && messages_.shown[0].rfind(notFoundText(), 0) == 0, c.toldNotFound);
        EXPECT_EQ(std::count(bridge_.calls.begin(), bridge_.calls.end(), "[]"), c.broughtUp ? 1 : 0);
        EXPECT_EQ(acrobat.started(), c.broughtUp);
        EXPECT_EQ(setting("Settings", "IsFirstRun"), "0");
    }
}

TEST_F(AcrobatTest, CloseAcrobatClosesOnlyWhatThisProgramStarted) {
    {
        bridge_.running = true;  // the user's own, never sent a command
        Acrobat acrobat(deps());
        acrobat.CloseAcrobat();
        EXPECT_TRUE(bridge_.calls.empty());
    }
    {
        bridge_ = FakeBridge(clock_);
        Acrobat acrobat(deps());
        ASSERT_TRUE(acrobat.DoDDE("[]", true));
        bridge_.calls.clear();
        acrobat.CloseAcrobat();
        EXPECT_EQ(bridge_.calls, std::vector<std::string>{"close"});
        bridge_.calls.clear();
        acrobat.CloseAcrobat();  // gone already: nothing to close
        EXPECT_TRUE(bridge_.calls.empty());
    }
    {
        registry_.setValue(reg::Root::ClassesRoot, kVersionKey, reg::Value::text("", "7.0"), true);
        settings_.SaveSetting(kApp, kSectionSettings, "IsFirstRun", "0");
        bridge_ = FakeBridge(clock_);
        Acrobat acrobat(deps());
        acrobat.FindAcrobatReader();
        ASSERT_TRUE(acrobat.DoDDE("[]", true));
        bridge_.calls.clear();
        acrobat.CloseAcrobat();
        std::vector<std::string> sent;
        for (const std::string& c : bridge_.calls)
            if (c.front() == '[')
                sent.push_back(c);
        EXPECT_EQ(sent, (std::vector<std::string>{"[]", "[AppExit()]"}));
    }
}

}  // namespace
}  // namespace qv::acrobat
