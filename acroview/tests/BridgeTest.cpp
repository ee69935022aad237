// The viewer bridge as it runs: the real Acroview.EXE on a private session bus, a
// recording test viewer named by the registry, a private CUPS server for printing, and
// the client's module starting and closing the bridge.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Client/acrobat/DdeCommand.h"
#include "Client/acrobat/SystemParts.h"
#include "Client/core/Settings.h"
#include "Client/core/tests/CoreTestSupport.h"
#include "platform/bus/ViewerBus.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/system/Process.h"
#include "platform/system/ProcessList.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/cups/CupsServer.h"

namespace qv::acroview {
namespace {

using namespace std::chrono_literals;
using Status = bus::ViewerReply::Status;

// The bridge program under test, as the macro names it; the tests start it as a real child
// process.
const std::string kBridge = QV_ACROVIEW_PROGRAM;

// A viewer that writes its arguments (NUL-separated) and its process id, then stays
// until it is ended.
const char* kRecordingViewer = R"(#!/bin/sh
n=$(ls "$QV_RECORD_DIR" | grep -c '^args-')
for a in "$@"; do printf '%s\0' "$a"; done > "$QV_RECORD_DIR/.args"
echo $$ > "$QV_RECORD_DIR/.pid"
mv "$QV_RECORD_DIR/.args" "$QV_RECORD_DIR/args-$n"
mv "$QV_RECORD_DIR/.pid" "$QV_RECORD_DIR/pid-$n"
exec sleep 60
)";

// Keeps only pieces that end in a NUL, which matches how the viewer writes each argument: "a\0b\0"
// gives {"a", "b"}, and an empty string gives none.
std::vector<std::string> splitNul(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at = s.find('\0'); at != std::string::npos; at = s.find('\0', start)) {
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

// kill with signal 0 only checks that the process exists. The state letter comes two characters
// after the last ')' in /proc/<pid>/stat, and rfind is used because the command name may itself
// hold ')'. In "12 (sleep) Z", 'Z' marks a zombie, which counts as not alive. A stat that cannot
// be read counts as alive.
bool alive(int pid) {
    if (::kill(pid, 0) != 0)
        return false;
    std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// Checks the condition first and then every 20 ms. It returns false only once the limit has
// passed, without a final check after that.
template <typename F>
bool within(std::chrono::milliseconds limit, F condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class BridgeTest : public ::testing::Test {
  protected:
    // The viewer path holds a space on purpose, so the registry command must quote it for the path
    // to arrive as one argument.
    void SetUp() override {
        ASSERT_TRUE(bus_.start(&busError_)) << busError_;
        records_ = dir_ / "records";
        ::mkdir(records_.c_str(), 0700);
        viewer_ = dir_ / "viewer with space";
        test::writeFile(viewer_, kRecordingViewer, 0755);
        // The configuration locations point into the temporary directory, and QV_RECORD_DIR tells
        // the recording viewer where to write.
        env_.emplace_back(std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", dir_.path()));
        env_.emplace_back(std::make_unique<test::ScopedEnv>("QUORVEX_SYSCONFDIR", dir_.path()));
        env_.emplace_back(std::make_unique<test::ScopedEnv>("QV_RECORD_DIR", records_));
        nameViewer("\"" + viewer_ + "\" \"%1\"");
    }
    // Bridges still tracked, and every viewer that recorded itself, are killed. Otherwise the
    // viewers would sleep on for their 60 s.
    void TearDown() override {
        if (bridgePid_ > 0) {
            ::kill(bridgePid_, SIGKILL);
            ::waitpid(bridgePid_, nullptr, 0);
        }
        for (const std::string& pid : recorded("pid-"))
            ::kill(std::stoi(pid), SIGKILL);
    }
    // Rewrites the open command that the bridge looks up. The cases below change it between
    // commands to a running bridge.
    void nameViewer(const std::string& command) {
        reg::HiveRegistry registry;
        registry.setValue(reg::Root::LocalMachine, "SOFTWARE\\Classes\\AcroExch.Document\\shell\\open\\command",
                          reg::Value::text("", command), true);
    }
    void startBridge() {
        bridgePid_ = sys::spawnChild(kBridge, {});
        ASSERT_GT(bridgePid_, 0);
        // The bridge counts as started once its name is present on the private bus, within 10 s.
        ASSERT_TRUE(within(10s, [this] { return client_.servicePresent(); }));
    }
    // Waits for the bridge to end; its exit code.
    int bridgeExit() {
        int status = 0;
        // 500 checks 20 ms apart give about 10 s. On a timeout -1 is returned and bridgePid_ is
        // kept, so TearDown still kills the bridge.
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(bridgePid_, &status, WNOHANG) == bridgePid_) {
                bridgePid_ = -1;
                // Same convention as waitEnded: a normal exit gives its code, a signal gives 128
                // plus its number.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    // The recorded files of one kind, in order.
    std::vector<std::string> recorded(const std::string& prefix) {
        std::vector<std::string> out;
        // Stops at the first missing number. The viewer renames each file into place only when it
        // is written, so a listed file is complete.
        for (int n = 0;; ++n) {
            const std::string f = records_ + "/" + prefix + std::to_string(n);
            if (!test::fileExists(f))
                break;
            std::string content = test::readFile(f);
            // echo leaves a trailing newline, which is dropped so entries are bare numbers.
            if (prefix == "pid-" && !content.empty() && content.back() == '\n')
                content.pop_back();
            out.push_back(content);
        }
        return out;
    }
    // Every command gets up to 20 s for an answer.
    bus::ViewerReply send(const std::string& command, const bus::PrintOptions& options = {}) {
        return client_.execute(command, 20s, options);
    }

    test::TempDir dir_;
    test::PrivateSessionBus bus_;
    std::string busError_;
    std::string records_, viewer_;
    std::vector<std::unique_ptr<test::ScopedEnv>> env_;
    bus::ViewerClient client_;
    int bridgePid_ = -1;
};

TEST_F(BridgeTest, OpensEachDocumentAsOneArgumentAndClosesWhatItOpenedOnAppExit) {
    startBridge();
    EXPECT_TRUE(send("[]").ok());
    // Each name tests the path as one argument: spaces, double quotes, non-ASCII UTF-8, a lone
    // Latin-1 byte, shell substitution syntax and the brackets and parentheses of the command text
    // itself.
    const std::vector<std::string> names = {"Job 2612 130225.pdf", "say \"hello\".pdf", "Facture été – 東京.pdf",
                                            "Facture \xe9t\xe9 (Latin-1).pdf",
                                            "$(touch pwned); `touch pwned2` 'q' \\.pdf", "a)],[b(.pdf"};
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir_ / name;
        ASSERT_TRUE(testsupport::writeTestPdf(path, 1));
        paths.push_back(path);
        const bus::ViewerReply reply = send(acrobat::FileOpenExCommand(path));
        EXPECT_TRUE(reply.ok()) << reply.error;
    }
    const std::vector<std::string> args = recorded("args-");
    ASSERT_EQ(args.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(splitNul(args[i]), std::vector<std::string>{paths[i]});
    // If any shell had run the substitutions, these files would appear in the documents' folder,
    // the record folder or the test's working directory.
    EXPECT_FALSE(test::fileExists(dir_ / "pwned"));
    EXPECT_FALSE(test::fileExists(records_ + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned2"));

    std::vector<int> pids;
    for (const std::string& p : recorded("pid-"))
        pids.push_back(std::stoi(p));
    for (int pid : pids)
        EXPECT_TRUE(alive(pid));
    // AppExit makes the bridge exit with 0 after closing every viewer it opened; each viewer must
    // be gone within 5 s.
    EXPECT_TRUE(send("[AppExit()]").ok());
    EXPECT_EQ(bridgeExit(), 0);
    for (int pid : pids)
        EXPECT_TRUE(within(5s, [pid] { return !alive(pid); })) << pid;
    for (const std::string& path : paths)
        EXPECT_TRUE(test::fileExists(path));  // documents are never touched
}

TEST_F(BridgeTest, BadInputGetsAClearAnswerAndTheBridgeGoesOn) {
    const std::string pdf = dir_ / "doc.pdf";
    ASSERT_TRUE(testsupport::writeTestPdf(pdf, 1));
    startBridge();
    struct Case {
        std::string label, viewerCommand, command, expected;
    };
    // The working viewer, with the program and the document each quoted.
    const std::string named = "\"" + viewer_ + "\" \"%1\"";
    // A viewer that crashes as soon as it starts.
    const std::string crashing = dir_ / "crashing viewer";
    // kill -SEGV ends the script through signal 11, so by the 128-plus-signal rule the bridge
    // reports exit code 139 while it watches the new process.
    test::writeFile(crashing, "#!/bin/sh\nkill -SEGV $$\n", 0755);
    // Each case sets the registry's viewer first and then expects a refusal whose message holds
    // the given fragment. The bad-registry case expects the missing program to be named.
    const std::vector<Case> cases = {
        {"missing document", named, acrobat::FileOpenExCommand(dir_ / "gone.pdf"), "cannot be found"},
        {"missing document named in Latin-1", named, acrobat::FileOpenExCommand(dir_ / "gone \xe9.pdf"),
         "gone \xEF\xBF\xBD.pdf\" cannot be found"},
        {"relative path", named, acrobat::FileOpenExCommand("doc.pdf"), "not a full path"},
        {"registry names a missing program", "\"/opt/none/viewer\" \"%1\"", acrobat::FileOpenExCommand(pdf),
         "\"/opt/none/viewer\" (registry) cannot be started"},
        {"viewer that crashes at once", "\"" + crashing + "\" \"%1\"", acrobat::FileOpenExCommand(pdf),
         "ended at once (exit code 139)"},
        {"unknown command", named, "[FileDelete(\"" + pdf + "\")]", "FileDelete"},
        {"text that is not a command", named, "FileOpenEx(" + pdf + ")", "cannot be read"},
        {"unclosed quote", named, "[FileOpenEx(\"" + pdf + ")]", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        nameViewer(c.viewerCommand);
        const bus::ViewerReply reply = send(c.command);
        EXPECT_EQ(reply.status, Status::Refused);
        EXPECT_NE(reply.error.find(c.expected), std::string::npos) << reply.error;
    }
    // Still serving, and the documents are where they were.
    nameViewer("\"" + viewer_ + "\" \"%1\"");
    EXPECT_TRUE(send(acrobat::FileOpenExCommand(pdf)).ok());
    EXPECT_TRUE(test::fileExists(pdf));

    // A second bridge leaves the name to the first and ends at once.
    const int second = sys::spawnChild(kBridge, {});
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(send("[]").ok());

    // Ended by a signal, it closes what it opened.
    const std::vector<std::string> pids = recorded("pid-");
    ASSERT_FALSE(pids.empty());
    const int viewerPid = std::stoi(pids.back());
    ASSERT_TRUE(alive(viewerPid));
    ::kill(bridgePid_, SIGTERM);
    EXPECT_EQ(bridgeExit(), 0);
    EXPECT_TRUE(within(5s, [viewerPid] { return !alive(viewerPid); }));
}

TEST_F(BridgeTest, PrintsOnTheNamedQueueWithTheJobsSettings) {
    testsupport::CupsServer cups;
    ASSERT_TRUE(cups.ok()) << cups.error();
    ASSERT_TRUE(cups.addPrinter("office"));
    const std::string pdf = dir_ / "Job 7.pdf";
    ASSERT_TRUE(testsupport::writeTestPdf(pdf, 3));
    // The settings file shares the document's stem, so a print without client options picks it up.
    test::writeFile(dir_ / "Job 7.pcf",
                    "[Print Info]\r\ndmFields=4352\r\ndmCopies=2\r\ndmDuplex=2\r\ndmDeviceName=office\r\n");
    startBridge();
    // Only the printer name, office, is checked in the job's attributes below.
    const bus::ViewerReply reply =
        send(acrobat::FilePrintToExCommand(pdf, "office", "Generic PDF Printer", "socket://127.0.0.1"));
    ASSERT_TRUE(reply.ok()) << reply.error;
    ASSERT_TRUE(cups.waitForOutputs(1));
    const std::vector<int> jobs = testsupport::CupsServer::jobIds();
    ASSERT_FALSE(jobs.empty());
    const auto attributes = testsupport::CupsServer::jobAttributes(jobs.back());
    // The queue name is the last part of the job's printer URI.
    EXPECT_EQ(attributes.at("job-printer-uri").substr(attributes.at("job-printer-uri").rfind('/') + 1), "office");
    EXPECT_EQ(attributes.at("copies"), "2");
    EXPECT_EQ(attributes.at("sides"), "two-sided-long-edge");
    EXPECT_EQ(attributes.at("job-name"), "Job 7.pdf");
    // Two copies of three pages, each copy made even for two-sided printing.
    const std::string output = testsupport::readWholeFile(cups.outputs().front());
    // Three pages are padded to four for each two-sided copy, and two copies give 8.
    EXPECT_EQ(testsupport::CupsServer::countPages(testsupport::CupsServer::pdfOf(output)), 8);

    // The options the client holds for the printer, when it sends them, are used as they are.
    const bus::ViewerReply withOptions =
        send(acrobat::FilePrintToExCommand(pdf, "office", "Generic PDF Printer", "socket://127.0.0.1"),
             {{"copies", "4"}, {"print-color-mode", "monochrome"}});
    ASSERT_TRUE(withOptions.ok()) << withOptions.error;
    ASSERT_TRUE(cups.waitForOutputs(2));
    const auto second = testsupport::CupsServer::jobAttributes(testsupport::CupsServer::jobIds().back());
    EXPECT_EQ(second.at("copies"), "4");
    EXPECT_EQ(second.count("sides") ? second.at("sides") : "one-sided", "one-sided");

    // An unknown queue fails the printer check, and the answer quotes its name.
    const bus::ViewerReply unknown = send(acrobat::FilePrintToExCommand(pdf, "nowhere", "x", "y"));
    EXPECT_EQ(unknown.status, Status::Refused);
    EXPECT_NE(unknown.error.find("\"nowhere\""), std::string::npos) << unknown.error;
    EXPECT_TRUE(test::fileExists(pdf));
}

// The client's module on the real parts: it starts the bridge hidden, talks to it and
// closes at exit what it started.
TEST_F(BridgeTest, TheClientStartsTheBridgeOpensTheJobAndClosesBothAtExit) {
    test::RecordingMessages messages;
    SystemClock clock;
    reg::HiveRegistry registry;
    Settings settings(registry);
    // The bridge under a name of this test's own, so bridges of other tests running
    // at the same time are not taken for it.
    const std::string name = "Acroview-" + std::to_string(::getpid()) + ".EXE";
    // The copy runs under a name unique to this test process, so counting processes by that name
    // sees no other test's bridges.
    std::filesystem::copy_file(kBridge, dir_ / name);
    ::chmod((dir_ / name).c_str(), 0755);
    // A bridge of another session of this user (on another bus) is not this session's.
    const int foreign = sys::spawnChild(dir_ / name, {});
    ASSERT_GT(foreign, 0);
    ASSERT_TRUE(within(10s, [this] { return client_.servicePresent(); }));
    test::PrivateSessionBus session;
    ASSERT_TRUE(session.start(&busError_)) << busError_;
    // The fourth member is the wait hook, empty here. The directory and name tell the module which
    // bridge program to start.
    acrobat::SystemAcrobat system({&settings, &clock, &messages, {}, dir_.path() + "/", name});
    acrobat::Acrobat& acrobat = system.acrobat();
    const std::string pdf = dir_ / "job.pdf";
    ASSERT_TRUE(testsupport::writeTestPdf(pdf, 1));

    // Nothing serves this session before the first command; DoDDE then starts the bridge and sends
    // through it.
    ASSERT_FALSE(acrobat.AcrobatIsRunning());
    EXPECT_TRUE(acrobat.DoDDE("[]", true));
    EXPECT_TRUE(acrobat.DoDDE(acrobat::FileOpenExCommand(pdf), true));
    EXPECT_TRUE(acrobat.AcrobatIsRunning());
    // No message was shown to the user on the way.
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_TRUE(within(5s, [this] { return recorded("pid-").size() == 1; }));
    const int viewerPid = std::stoi(recorded("pid-")[0]);
    EXPECT_EQ(splitNul(recorded("args-")[0]), std::vector<std::string>{pdf});

    EXPECT_EQ(sys::processesNamed(name).size(), 2u);  // the foreign one and this session's

    acrobat.CloseAcrobat();
    // CloseAcrobat ends only this session's copy, so one process of the name remains, and the
    // viewer it opened ends too.
    EXPECT_TRUE(within(10s, [&name] { return sys::processesNamed(name).size() == 1; }));
    EXPECT_TRUE(within(5s, [viewerPid] { return !alive(viewerPid); }));
    EXPECT_TRUE(test::fileExists(pdf));
    EXPECT_TRUE(alive(foreign));  // the other session's bridge goes on
    ::kill(foreign, SIGTERM);
    ::waitpid(foreign, nullptr, 0);
}

// Version 7 already running at first use: this session's bridge is ended, the four
// settings are written, and the command goes to a fresh hidden bridge.
TEST_F(BridgeTest, VersionSevenAtFirstUseEndsTheRunningBridgeAndStartsAFreshOne) {
    // A private copy started by the test itself, so the module finds a bridge already running when
    // first used.
    const std::string name = "Acroview-seven-" + std::to_string(::getpid()) + ".EXE";
    std::filesystem::copy_file(kBridge, dir_ / name);
    ::chmod((dir_ / name).c_str(), 0755);
    bridgePid_ = sys::spawnChild(dir_ / name, {});
    ASSERT_GT(bridgePid_, 0);
    ASSERT_TRUE(within(10s, [this] { return client_.servicePresent(); }));

    reg::HiveRegistry registry;
    // The registry value from which FindAcrobatReader must read version 7.
    registry.setValue(reg::Root::ClassesRoot, "CLSID\\{B801CA65-A1FC-11D0-85AD-444553540000}\\AcrobatVersion",
                      reg::Value::text("", "7.0"), true);
    Settings settings(registry);
    test::RecordingMessages messages;
    SystemClock clock;
    acrobat::SystemAcrobat system({&settings, &clock, &messages, {}, dir_.path() + "/", name});
    acrobat::Acrobat& acrobat = system.acrobat();
    acrobat.FindAcrobatReader();
    ASSERT_EQ(acrobat.acrobatVersion(), 7);
    // Deleting IsFirstRun makes the next command count as the first use.
    registry.deleteValue(reg::Root::CurrentUser, kUserSettingsKey, "IsFirstRun");  // the first use

    const std::string pdf = dir_ / "job.pdf";
    ASSERT_TRUE(testsupport::writeTestPdf(pdf, 1));
    EXPECT_TRUE(acrobat.DoDDE(acrobat::FileOpenExCommand(pdf), true)) << acrobat.lastProblem();
    // The running bridge has to exit cleanly. bridgeExit resets bridgePid_, so TearDown does not
    // kill the fresh one.
    EXPECT_EQ(bridgeExit(), 0);  // the first bridge ended
    const std::vector<int> now = sys::processesNamed(name);
    ASSERT_EQ(now.size(), 1u);   // and a fresh one serves
    // The fresh bridge carries out the open, and the viewer records exactly one run.
    EXPECT_TRUE(within(5s, [this] { return recorded("args-").size() == 1; }));
    EXPECT_EQ(settings.GetSetting(kApp, kSectionViewer, "Action", ""), "2");
    EXPECT_EQ(settings.GetSetting(kApp, kSectionViewer, "View", ""), "0");
    EXPECT_EQ(settings.GetSetting(kApp, kSectionViewer, "PrintCopyN", ""), "0");
    EXPECT_EQ(settings.GetSetting(kApp, kSectionSettings, "IsFirstRun", ""), "0");
    EXPECT_TRUE(messages.shown.empty());
    acrobat.CloseAcrobat();  // version 7: "[]" then "[AppExit()]"
    // After CloseAcrobat, no process of that name is left.
    EXPECT_TRUE(within(10s, [&name] { return sys::processesNamed(name).empty(); }));
}

// A bridge that holds the name but never answers (stopped): the client gives up after
// AcrobatDDEWait with the program's events running meanwhile, and tells the user.
TEST_F(BridgeTest, TheClientGivesUpOnABridgeThatNeverAnswers) {
    const std::string name = "Acroview-stopped-" + std::to_string(::getpid()) + ".EXE";
    std::filesystem::copy_file(kBridge, dir_ / name);
    ::chmod((dir_ / name).c_str(), 0755);
    bridgePid_ = sys::spawnChild(dir_ / name, {});
    ASSERT_GT(bridgePid_, 0);
    ASSERT_TRUE(within(10s, [this] { return client_.servicePresent(); }));
    // SIGSTOP keeps the bus name owned while nothing answers, so the bridge still counts as
    // running.
    ASSERT_EQ(::kill(bridgePid_, SIGSTOP), 0);

    test::RecordingMessages messages;
    SystemClock clock;
    reg::HiveRegistry registry;
    Settings settings(registry);
    // The wait for an answer is lowered to 1500 ms. The message shown must quote that figure.
    settings.SaveSetting(kApp, kSectionSettings, "AcrobatDDEWait", "1500");
    int eventRounds = 0;
    // Each call counts one round of the program's events and sleeps on the real clock. eventRounds
    // above 0 shows the wait passed through this hook.
    auto wait = [&eventRounds, &clock](uint32_t ms) {
        ++eventRounds;
        clock.sleepMs(ms);
    };
    acrobat::SystemAcrobat system({&settings, &clock, &messages, wait, dir_.path() + "/", name});
    const std::string pdf = dir_ / "job.pdf";
    ASSERT_TRUE(testsupport::writeTestPdf(pdf, 1));

    EXPECT_TRUE(system.acrobat().AcrobatIsRunning());  // it runs, on this bus
    EXPECT_FALSE(system.acrobat().DoDDE(acrobat::FileOpenExCommand(pdf), true));
    EXPECT_GT(eventRounds, 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].find("did not answer within 1500 ms"), std::string::npos) << messages.shown[0];
    // The stopped bridge carried out nothing.
    EXPECT_TRUE(recorded("args-").empty());

    // Once it answers again, the next command goes through.
    ::kill(bridgePid_, SIGCONT);
    EXPECT_TRUE(system.acrobat().DoDDE(acrobat::FileOpenExCommand(pdf), true));
    EXPECT_TRUE(within(5s, [this] { return recorded("args-").size() == 1; }));
}

}  // namespace
}  // namespace qv::acroview
