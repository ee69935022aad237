#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

#include <regex>

#include "Client/core/AppState.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/intake/JobDispatch.h"
#include "Client/core/intake/JobIntake.h"
#include "Client/core/intake/SpoolAccess.h"
#include "Client/core/intake/SpoolWatcher.h"
#include "Client/core/startup/FolderOps.h"
#include "Client/core/startup/PrivateTemp.h"
#include "Client/core/startup/tests/TempHome.h"
#include "platform/clock/TestClock.h"

using qv::test::TempHome;
namespace in = qv::intake;

namespace {

// Keeps every message shown, as the user would have seen them.
class ShownMessages final : public qv::UserMessages {
  public:
    void show(const std::string& text, qv::MessageIcon) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// A home with hives, a progress log and the spool watcher over the real folders.
class Intake : public ::testing::Test {
  protected:
    Intake() : registry(home.hives()), settings(registry) {
        registry.createKey(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client");
        state.gsSpoolPath = home.spool;
        qv::ProgressLog::Dependencies d;
        d.clock = &clock;
        log = std::make_unique<qv::ProgressLog>(d);
        log->OpenProgressLog("QVClient_test.log");
        qv::setProcessLog(log.get());
        qv::gbDebug = true;
    }
    ~Intake() override {
        qv::gbDebug = false;
        qv::setProcessLog(nullptr);
    }
    std::string logText() const { return TempHome::read(log->path()); }
    bool logged(const std::string& line) const { return logText().find(line) != std::string::npos; }
    in::SpoolWatcher makeWatcher() {
        in::SpoolWatcher::Hooks hooks;
        hooks.deliverFileEnd = [this] {
            calls.push_back("FILEEND");
            state.gbVCTransferInProcess = false;
        };
        hooks.closeAcrobat = [this] { calls.push_back("CloseAcrobat"); };
        hooks.cleanDrive = [this] { calls.push_back("CleanDrive"); };
        hooks.unloadAllForms = [this] { calls.push_back("UnloadAllForms"); };
        hooks.acrobatMajorVersion = [this] { return acrobatVersion; };
        in::SpoolWatcher w(settings, state, clock, hooks);
        return w;
    }
    // Names in the private folder, sorted.
    std::vector<std::string> taken() const { return qv::startup::ListJobFiles(home.privateFolder(), ".pdf"); }
    void job(const std::string& base, size_t size = 4096) {
        TempHome::write(home.spool + base + ".ppf", size);
        TempHome::write(home.spool + base + ".pcf", 40);
    }

    TempHome home;
    qv::reg::HiveRegistry registry;
    qv::Settings settings;
    qv::AppState state;
    qv::TestClock clock;
    std::unique_ptr<qv::ProgressLog> log;
    std::vector<std::string> calls;
    int acrobatVersion = 0;
};

// Hands each job to the real intake-only dispatch and keeps the order of the names taken.
class Recording final : public qv::JobDispatch {
  public:
    Recording(qv::JobDispatch& inner, std::vector<std::string>& order) : inner_(inner), order_(order) {}
    void ProcessJob(std::string& spoolPath) override {
        inner_.ProcessJob(spoolPath);
        order_.push_back(qv::startup::FileNamePart(spoolPath));
    }

  private:
    qv::JobDispatch& inner_;
    std::vector<std::string>& order_;
};

const std::string kStamp = "2612052222000";  // the test clock's start, tick 1000 (mod 100 = 0)

}  // namespace

TEST_F(Intake, SizeFilterKeepsFromTheThresholdAndDeletesSmallerJobs) {
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {{2047, false}, {2048, true}, {0, false}, {1 << 20, true}};
    in::SpoolIntake intake(settings, state, clock, {});
    for (const Case& c : cases) {
        job("doc", c.size);
        std::string folder = home.spool;
        std::string found = intake.CheckPPFInSpoolPath(folder);
        EXPECT_EQ(found, c.kept ? home.spool + "doc.ppf" : "") << c.size;
        EXPECT_EQ(TempHome::exists(home.spool + "doc.ppf"), c.kept) << c.size;
        EXPECT_EQ(TempHome::exists(home.spool + "doc.pcf"), c.kept) << c.size;
        ::unlink((home.spool + "doc.ppf").c_str());
        ::unlink((home.spool + "doc.pcf").c_str());
    }
    EXPECT_TRUE(
        logged("frmMain.CheckPPFInSpoolPath -- PPF deleted, file size is below MinTransFileSize = 2048"));
    EXPECT_TRUE(
        logged("frmMain.CheckPPFInSpoolPath -- PCF deleted, file size is below MinTransFileSize = 2048"));
    EXPECT_TRUE(logged("frmMain.CheckPPFInSpoolPath -- Scan folder for : " + home.spool + "*.ppf"));
    EXPECT_TRUE(logged("frmMain.CheckPPFInSpoolPath -- CheckPPFInSpoolPath = " + home.spool + "doc.ppf"));
}

TEST_F(Intake, MinTransFileSizeIsWrittenWhenMissingAndHonouredWhenSet) {
    in::SpoolIntake intake(settings, state, clock, {});
    EXPECT_EQ(intake.MinTransFileSize(), 2048u);
    auto v =
        registry.queryValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "MinTransFileSize");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->type, qv::reg::REG_DWORD);
    EXPECT_EQ(v->asDword(), 2048u);

    registry.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                      qv::reg::Value::dword("MinTransFileSize", 100), true);
    job("small", 150);
    std::string folder = home.spool;
    EXPECT_EQ(intake.CheckPPFInSpoolPath(folder), home.spool + "small.ppf");
}

TEST_F(Intake, MinTransFileSizeOnAMachineHiveThatCannotBeWritten) {
    // The machine hive lies below a regular file: nothing can be written there.
    TempHome::write(home.root + "/plain", 1);
    auto where = home.hives();
    where.machine = home.root + "/plain/machine.reg";
    qv::reg::HiveRegistry readOnly(where);
    qv::Settings ro(readOnly);
    in::SpoolIntake intake(ro, state, clock, {});
    job("doc", 2047);
    std::string folder = home.spool;
    EXPECT_EQ(intake.CheckPPFInSpoolPath(folder), "");
    EXPECT_FALSE(TempHome::exists(home.spool + "doc.ppf"));
    EXPECT_FALSE(
        readOnly.queryValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "MinTransFileSize"));
}

TEST_F(Intake, ClaimAddsTheStampAndDropsEveryUnderscoreOfTheName) {
    std::string spool = home.root + "/my_spool/";
    std::filesystem::create_directories(spool);
    state.gsSpoolPath = spool;
    TempHome::write(spool + "a_b__c.ppf", 4096);
    TempHome::write(spool + "a_b__c.pcf", 10);
    in::SpoolIntake intake(settings, state, clock, {});
    std::string path = spool + "a_b__c.ppf";
    ASSERT_TRUE(intake.MoveFileInTmpFld(path));
    EXPECT_EQ(path, spool + "abc " + kStamp + ".ppf");
    EXPECT_TRUE(TempHome::exists(spool + "abc " + kStamp + ".ppf"));
    EXPECT_TRUE(TempHome::exists(spool + "abc " + kStamp + ".pcf"));
    EXPECT_EQ(clock.totalSleptMs(), 0u);
    EXPECT_TRUE(logged("frmMain.MoveFileInTmpFld -- MovingFile \r\nFROM : " + spool +
                       "a_b__c.ppf\r\nTO   : " + spool + "abc " + kStamp + ".ppf"));
    EXPECT_TRUE(logged("frmMain.MoveFileInTmpFld -- MoveFileInTmpFld = true "));
}

// The settings file comes as a transfer of its own after its document. The document
// waits for it unclaimed, without the thread ever sleeping: taken with it as soon as
// it is there, or alone once five seconds have passed. A complete job behind it keeps
// its place in name order.
TEST_F(Intake, DocumentWaitsUnclaimedForItsSettingsFileWithoutSleeping) {
    struct Case {
        const char* what;
        int arrivesAfterMs;  // -1: never
        uint64_t takenBeforeMs;
    } cases[] = {{"arrives after 300 ms", 300, 400}, {"never arrives", -1, 6100}};
    for (const Case& c : cases) {
        std::filesystem::remove_all(home.privateFolder());
        TempHome::write(home.spool + "a.ppf", 4096);
        job("b");
        std::vector<std::string> order;
        in::IntakeOnlyDispatch intakeOnly(state);
        Recording dispatch(intakeOnly, order);
        auto watcher = makeWatcher();
        watcher.setDispatch(&dispatch);
        const uint64_t start = clock.virtualMs();
        watcher.Start(clock);
        watcher.RequestTick();  // the document's publication
        clock.advance(1);
        EXPECT_TRUE(order.empty()) << c.what;
        EXPECT_TRUE(TempHome::exists(home.spool + "a.ppf")) << c.what;
        if (c.arrivesAfterMs >= 0) {
            clock.advance(static_cast<uint32_t>(c.arrivesAfterMs) - 1);
            TempHome::write(home.spool + "a.pcf", 10);
            watcher.RequestTick();  // the settings file's publication
        }
        while (order.size() < 2 && clock.virtualMs() - start < 10000) {
            clock.advance(1);
        }
        ASSERT_EQ(order.size(), 2u) << c.what;
        EXPECT_LT(clock.virtualMs() - start, c.takenBeforeMs) << c.what;
        EXPECT_EQ(order[0].substr(0, 2), "a ") << c.what;
        EXPECT_EQ(order[1].substr(0, 2), "b ") << c.what;
        EXPECT_EQ(TempHome::exists(qv::startup::ReplaceExtension(home.privateFolder() + order[0], ".ppf", ".pcf")),
                  c.arrivesAfterMs >= 0)
            << c.what;
        EXPECT_EQ(clock.totalSleptMs(), 0u) << c.what;
        watcher.Stop();
        std::filesystem::remove(home.spool + "a.pcf");
    }
    EXPECT_TRUE(logged("frmMain.LookForPPF_Timer -- waiting for the settings file " + home.spool + "a.pcf"));
    EXPECT_TRUE(logged("frmMain.MoveFileInTmpFld -- Unable to move the pcf \r\nError Number : 2"));
}

TEST_F(Intake, ClaimFailsWhenTheDocumentIsGone) {
    in::SpoolIntake intake(settings, state, clock, {});
    std::string path = home.spool + "gone.ppf";
    EXPECT_FALSE(intake.MoveFileInTmpFld(path));
    EXPECT_EQ(path, home.spool + "gone " + kStamp + ".ppf");
    EXPECT_TRUE(logged("frmMain.MoveFileInTmpFld -- Unable to move the ppf "));
    EXPECT_EQ(clock.totalSleptMs(), 0u);
}

TEST_F(Intake, JobMovesIntoThePrivateFolderAsPdfAndPcf) {
    std::string claimed = home.spool + "report.ppf final " + kStamp + ".ppf";
    TempHome::write(claimed, 4096);
    TempHome::write(qv::startup::ReplaceExtension(claimed, ".ppf", ".pcf"), 10);
    std::string target = in::MoveJobToPrivateFolder(claimed, state);
    EXPECT_EQ(target, home.privateFolder() + "report.ppf final " + kStamp + ".pdf");
    EXPECT_EQ(state.gsPCFPath, home.privateFolder() + "report.ppf final " + kStamp + ".pcf");
    EXPECT_EQ(TempHome::read(target).size(), 4096u);
    EXPECT_TRUE(TempHome::exists(state.gsPCFPath));
    EXPECT_FALSE(TempHome::exists(claimed));
}

TEST_F(Intake, JobStaysInTheSpoolFolderWhenThePrivateFolderIsUnsafe) {
    std::filesystem::create_directories(home.root + "/elsewhere");
    std::filesystem::create_directory_symlink(home.root + "/elsewhere", home.temp + "058111");
    std::string claimed = home.spool + "doc " + kStamp + ".ppf";
    TempHome::write(claimed, 4096);
    state.gsPCFPath = "unchanged";
    EXPECT_EQ(in::MoveJobToPrivateFolder(claimed, state), "");
    EXPECT_TRUE(TempHome::exists(claimed));
    EXPECT_EQ(state.gsPCFPath, "unchanged");
    EXPECT_TRUE(std::filesystem::is_empty(home.root + "/elsewhere"));
}

TEST_F(Intake, SpoolAccessTestReportsAnUnusableFolder) {
    TempHome::write(home.root + "/plain", 1);
    std::string withPipe = home.root + "/pipe/";
    std::filesystem::create_directories(withPipe);
    ASSERT_EQ(::mkfifo((withPipe + "QuorvexFileTest.txt").c_str(), 0600), 0);
    // No file may grow while the test writes: the write step fails (as on a full disk).
    auto noRoomToWrite = [](const std::function<bool()>& test) {
        struct rlimit saved;
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit none = saved;
        none.rlim_cur = 0;
        auto previous = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &none);
        bool ok = test();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
        return ok;
    };
    const std::string cannotAccess =
        "Unable to access local spool location as defined in the Default Spool Path field. "
        "No print job will be received.";
    const std::string cannotWrite =
        "Unable to write file in local spool location. No print job will be received.";
    struct Case {
        std::string what;
        std::string folder;
        bool fullDisk;
        std::string message;  // empty: the folder is usable
    } cases[] = {
        {"usable folder", home.spool, false, ""},
        {"missing folder", home.root + "/missing/", false, cannotAccess},
        {"folder below a file", home.root + "/plain/", false, cannotAccess},
        {"a pipe in place of the test file", withPipe, false, cannotAccess},
        {"no room to write", home.spool, true, cannotWrite},
    };
    for (const Case& c : cases) {
        ShownMessages messages;
        auto test = [&] { return in::ValidSpoolPathAccess(c.folder, messages); };
        EXPECT_EQ(c.fullDisk ? noRoomToWrite(test) : test(), c.message.empty()) << c.what;
        EXPECT_EQ(messages.shown,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.what;
        EXPECT_FALSE(TempHome::exists(c.folder + "QuorvexFileTest.txt")) << c.what;
    }
    EXPECT_TRUE(logged("BEGIN - Handler.ValidSpoolPathAccess"));
    EXPECT_TRUE(logged("ERROR - Unable to access local spool location"));
    EXPECT_TRUE(logged("END - Handler.ValidSpoolPathAccess"));
}

TEST_F(Intake, SpoolPathResolution) {
    ShownMessages messages;
    in::ResolveSpoolPath(settings, state, messages);  // no "Path": the platform's folder, made on demand
    EXPECT_EQ(state.gsSpoolPath, home.root + "/data/quorvex/spool/");
    EXPECT_TRUE(std::filesystem::is_directory(state.gsSpoolPath));
    EXPECT_TRUE(messages.shown.empty());

    settings.SaveSetting("QVD", "Settings", "Path", home.root + "/later");
    in::ResolveSpoolPath(settings, state, messages);
    EXPECT_EQ(state.gsSpoolPath, home.root + "/later/");
    EXPECT_EQ(messages.shown.size(), 1u);  // a folder the user chose is not made
    EXPECT_TRUE(logged("Header.FindCitrixClient -- Print path from module.ini : " + home.root + "/later/"));

    // A Path that names no folder by itself (a Windows drive path, a relative one, a
    // reference left unexpanded) never makes the working folder or the root the spool
    // folder: the platform's folder stands in, as it does for the driver.
    for (const char* unusable : {"C:\\Spool\\", "spool", "%NOT_SET_ANYWHERE%/x"}) {
        settings.SaveSetting("QVD", "Settings", "Path", unusable);
        in::ResolveSpoolPath(settings, state, messages);
        EXPECT_EQ(state.gsSpoolPath, home.root + "/data/quorvex/spool/") << unusable;
    }
    EXPECT_TRUE(logged("names no folder; the default spool folder is used"));
    settings.SaveSetting("QVD", "Settings", "Path", home.root + "/later");
    in::ResolveSpoolPath(settings, state, messages);

    // The watcher keeps going and picks the folder up once it exists.
    qv::intake::IntakeOnlyDispatch dispatch(state);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    watcher.LookForPPF_Timer();
    std::filesystem::create_directories(home.root + "/later");
    TempHome::write(home.root + "/later/doc.ppf", 4096);
    TempHome::write(home.root + "/later/doc.pcf", 10);
    watcher.LookForPPF_Timer();
    EXPECT_EQ(taken(), (std::vector<std::string>{"doc " + kStamp + ".pdf"}));
}

TEST_F(Intake, TickTakesOneJobPerTickInNameOrderAndLeavesOtherFilesAlone) {
    job("b");
    job("a_1");
    TempHome::write(home.spool + "notes.txt", 4096);
    TempHome::write(home.spool + ".ppf", 4096);
    std::filesystem::create_directory(home.spool + "dir.ppf");
    in::IntakeOnlyDispatch dispatch(state);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    watcher.Start(clock);

    clock.advance(1000);
    EXPECT_EQ(taken(), (std::vector<std::string>{"a1 2612052222010.pdf"}));
    EXPECT_EQ(state.gsPCFPath, home.privateFolder() + "a1 2612052222010.pcf");
    // A tick that took a job asks for the next one straight away.
    clock.advance(1);
    EXPECT_EQ(taken().size(), 2u);
    EXPECT_EQ(dispatch.lastJob(), home.privateFolder() + "b 2612052222011.pdf");
    clock.advance(3000);
    EXPECT_EQ(taken().size(), 2u);
    for (const char* left : {"notes.txt", ".ppf", "dir.ppf"}) {
        EXPECT_TRUE(TempHome::exists(home.spool + left)) << left;
    }
    EXPECT_TRUE(logged("frmMain.LookForPPF_Timer -- fName : " + home.spool + "a_1.ppf"));
}

TEST_F(Intake, TickGates) {
    struct Case {
        const char* what;
        void (*set)(qv::AppState&, qv::Settings&, int&);
        bool takes;
    } cases[] = {
        {"nothing open", [](qv::AppState&, qv::Settings&, int&) {}, true},
        {"previewer open, one document at a time",
         [](qv::AppState& s, qv::Settings&, int&) {
             s.previewerVisible = true;
             s.gbMultiPrint = false;
         },
         false},
        {"previewer open, multi-document mode",
         [](qv::AppState& s, qv::Settings&, int&) {
             s.previewerVisible = true;
             s.gbMultiPrint = true;
         },
         true},
        {"options dialog open", [](qv::AppState& s, qv::Settings&, int&) { s.optionsVisible = true; }, false},
        {"Acrobat 6 previewer open",
         [](qv::AppState& s, qv::Settings& st, int& v) {
             s.previewerVisible = true;
             st.SaveSetting("QVD", "Viewer", "AcPDF", "1");
             v = 6;
         },
         false},
        {"Acrobat 7 previewer open",
         [](qv::AppState& s, qv::Settings& st, int& v) {
             s.previewerVisible = true;
             st.SaveSetting("QVD", "Viewer", "AcPDF", "1");
             v = 7;
         },
         true},
    };
    for (const Case& c : cases) {
        state = qv::AppState{};
        state.gsSpoolPath = home.spool;
        settings.SaveSetting("QVD", "Viewer", "AcPDF", "0");
        acrobatVersion = 0;
        std::filesystem::remove_all(home.privateFolder());
        job("doc");
        c.set(state, settings, acrobatVersion);
        in::IntakeOnlyDispatch dispatch(state);
        auto watcher = makeWatcher();
        watcher.setDispatch(&dispatch);
        watcher.LookForPPF_Timer();
        EXPECT_EQ(taken().size(), c.takes ? 1u : 0u) << c.what;
        EXPECT_EQ(TempHome::exists(home.spool + "doc.ppf"), !c.takes) << c.what;
        ::unlink((home.spool + "doc.ppf").c_str());
        ::unlink((home.spool + "doc.pcf").c_str());
    }
}

TEST_F(Intake, TerminateComesFirstAndTakesNoJob) {
    job("doc");
    state.gbTERMINATE = true;
    in::IntakeOnlyDispatch dispatch(state);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    watcher.Start(clock);
    clock.advance(3000);
    EXPECT_EQ(calls, (std::vector<std::string>{"CloseAcrobat", "CleanDrive", "UnloadAllForms"}));
    EXPECT_TRUE(taken().empty());
    EXPECT_FALSE(watcher.running());
    EXPECT_TRUE(logged("frmMain.LookForPPF_Timer -- gbTERMINATE is true"));
}

TEST_F(Intake, LostEndOfTransferIsRepairedAndTheJobTakenAtTheNextTick) {
    job("doc");
    state.gbVCTransferInProcess = true;
    in::IntakeOnlyDispatch dispatch(state);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    watcher.LookForPPF_Timer();
    EXPECT_EQ(calls, (std::vector<std::string>{"FILEEND"}));
    EXPECT_FALSE(state.gbVCTransferInProcess);
    EXPECT_TRUE(taken().empty());
    EXPECT_TRUE(logged("frmMain.LookForPPF_Timer -- gbVCTransferInProcess = False"));
    EXPECT_TRUE(logged("frmMain.CheckPCFInSpoolPath -- PCF file found !"));
    watcher.LookForPPF_Timer();
    EXPECT_EQ(taken().size(), 1u);
}

TEST_F(Intake, EmptySettingsFileDuringATransferDeliversTheEndMessage) {
    TempHome::write(home.spool + "doc.ppf", 4096);
    TempHome::write(home.spool + "doc.pcf", 0);
    in::SpoolIntake intake(settings, state, clock, [this] { calls.push_back("FILEEND"); });
    EXPECT_FALSE(intake.CheckPCFInSpoolPath(home.spool + "doc.pcf"));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(intake.CheckPCFInSpoolPath(home.spool + "none.pcf"));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Intake, JobWaitsUnclaimedWhileThePrivateFolderCannotTakeIt) {
    std::filesystem::create_directories(home.root + "/elsewhere");
    std::filesystem::create_directory_symlink(home.root + "/elsewhere", home.temp + "058111");
    job("doc");
    in::IntakeOnlyDispatch dispatch(state);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    watcher.Start(clock);
    clock.advance(3000);
    // The job keeps its own name: it is not claimed again and again.
    EXPECT_EQ(qv::startup::ListJobFiles(home.spool, ".ppf"), std::vector<std::string>{"doc.ppf"});
    EXPECT_EQ(qv::startup::ListJobFiles(home.spool, ".pcf"), std::vector<std::string>{"doc.pcf"});
    EXPECT_TRUE(std::filesystem::is_empty(home.root + "/elsewhere"));
    std::string text = logText();
    const std::string line = "ERROR - frmMain.LookForPPF_Timer -- the private folder cannot take jobs, " +
                             home.spool + "doc.ppf stays in the spool folder";
    auto first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);  // reported once, not every second

    std::filesystem::remove(home.temp + "058111");
    clock.advance(1000);
    EXPECT_EQ(taken(), std::vector<std::string>{"doc 2612052222040.pdf"});
    EXPECT_TRUE(qv::startup::ListJobFiles(home.spool, ".ppf").empty());
}

namespace {

// Publishes a file the way the driver does: written under a hidden name, then renamed.
void publish(const std::string& folder, const std::string& name, size_t size) {
    TempHome::write(folder + "." + name + ".part", size);
    std::filesystem::rename(folder + "." + name + ".part", folder + name);
}

// Hands the watcher the spool folder's events that are waiting (as the event loop does).
void deliverFolderEvents(in::SpoolWatcher& watcher) {
    pollfd p{watcher.folderEventsFd(), POLLIN, 0};
    if (p.fd >= 0 && ::poll(&p, 1, 2000) > 0) {
        watcher.OnFolderEvents();
    }
}

}  // namespace

// A job published in the spool folder is taken on the folder's own event, long before
// the next one-second tick; after the folder was removed and made again, the repair
// tick watches it again and its events work as before.
TEST_F(Intake, PublishedJobIsTakenOnTheFolderEventAndTheWatchSurvivesARecreatedFolder) {
    in::IntakeOnlyDispatch dispatch(state);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    watcher.Start(clock);
    ASSERT_TRUE(watcher.watchingFolder());

    publish(home.spool, "one.ppf", 4096);
    publish(home.spool, "one.pcf", 10);
    deliverFolderEvents(watcher);
    clock.advance(1);
    EXPECT_EQ(taken().size(), 1u);
    // The claim's own renames in the folder and the tick asked for after a job was
    // taken find nothing more.
    deliverFolderEvents(watcher);
    clock.advance(5);

    // Only the names of jobs bring a tick: another file in the folder does not.
    TempHome::write(home.spool + "notes.txt", 10);
    deliverFolderEvents(watcher);
    job("quiet");  // written in place, no rename: left to the repair tick
    clock.advance(1);
    EXPECT_EQ(taken().size(), 1u);
    clock.advance(1000);
    EXPECT_EQ(taken().size(), 2u);

    std::filesystem::remove_all(home.spool);
    deliverFolderEvents(watcher);
    EXPECT_FALSE(watcher.watchingFolder());
    std::filesystem::create_directories(home.spool);
    clock.advance(1000);  // the repair tick watches the new folder
    ASSERT_TRUE(watcher.watchingFolder());
    publish(home.spool, "two.ppf", 4096);
    publish(home.spool, "two.pcf", 10);
    deliverFolderEvents(watcher);
    clock.advance(1);
    EXPECT_EQ(taken().size(), 3u);
    EXPECT_TRUE(qv::startup::ListJobFiles(home.spool, ".ppf").empty());
}

// A burst of 200 jobs: each is taken once, one per tick, in name order; none is left
// claimed in the spool folder.
TEST_F(Intake, BurstOfJobsIsTakenOnceEachInNameOrder) {
    std::vector<std::string> order;
    in::IntakeOnlyDispatch intakeOnly(state);
    Recording dispatch(intakeOnly, order);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    watcher.Start(clock);
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "job%03d", (i * 7919) % 200);  // published out of order
        names.emplace_back(name);
        publish(home.spool, names.back() + ".ppf", 4096);
        publish(home.spool, names.back() + ".pcf", 10);
        if (i % 50 == 0) {
            deliverFolderEvents(watcher);
            clock.advance(1);
        }
    }
    deliverFolderEvents(watcher);
    for (int i = 0; i < 1000 && order.size() < 200; ++i) {
        clock.advance(1);
    }
    ASSERT_EQ(order.size(), 200u);
    std::sort(names.begin(), names.end());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < order.size(); ++i) {
        seen.insert(order[i].substr(0, 6));
    }
    EXPECT_EQ(seen.size(), 200u);  // once each
    // In name order from the moment the whole burst was there (the first few were
    // taken while it was still arriving).
    std::vector<std::string> tail;
    for (std::size_t i = 4; i < order.size(); ++i) {
        tail.push_back(order[i].substr(0, 6));
    }
    EXPECT_TRUE(std::is_sorted(tail.begin(), tail.end()));
    EXPECT_EQ(taken().size(), 200u);
    EXPECT_TRUE(qv::startup::ListJobFiles(home.spool, ".ppf").empty());
    EXPECT_TRUE(qv::startup::ListJobFiles(home.spool, ".pcf").empty());
}

// With inotify refused (its per-user limit reached, here in a user namespace of the
// test's own with the limit at 0) the watcher says so once and the one-second tick still
// takes every job; once inotify works again the folder is watched again.
TEST_F(Intake, InotifyLimitReachedLeavesTheOneSecondTick) {
    auto setLimit = [](int n) {
        FILE* f = std::fopen("/proc/sys/user/max_inotify_instances", "w");
        bool ok = f != nullptr && std::fprintf(f, "%d\n", n) > 0;
        return f != nullptr && std::fclose(f) == 0 && ok;
    };
    auto mapId = [](const char* file, unsigned id) {
        FILE* f = std::fopen(file, "w");
        bool ok = f != nullptr && std::fprintf(f, "%u %u 1\n", id, id) > 0;
        return f != nullptr && std::fclose(f) == 0 && ok;
    };
    const unsigned uid = ::getuid(), gid = ::getgid();
    // Probe in a child first: some machines refuse user namespaces.
    pid_t probe = ::fork();
    if (probe == 0) {
        _exit(::unshare(CLONE_NEWUSER) == 0 && setLimit(0) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        GTEST_SKIP() << "no user namespace here to lower the inotify limit in";
    }
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWUSER) != 0) {
                _exit(2);
            }
            if (FILE* deny = std::fopen("/proc/self/setgroups", "w")) {
                std::fputs("deny", deny);
                std::fclose(deny);
            }
            if (!mapId("/proc/self/uid_map", uid) ||
                !mapId("/proc/self/gid_map", gid) || !setLimit(0)) {
                _exit(2);
            }
            in::IntakeOnlyDispatch dispatch(state);
            auto watcher = makeWatcher();
            watcher.setDispatch(&dispatch);
            watcher.Start(clock);
            if (watcher.watchingFolder()) {
                _exit(3);
            }
            job("first");
            clock.advance(1000);
            if (taken().size() != 1u) {
                _exit(4);
            }
            clock.advance(2000);  // still refused: not reported again
            if (!setLimit(128)) {
                _exit(5);
            }
            clock.advance(1000);
            if (!watcher.watchingFolder()) {
                _exit(6);
            }
            publish(home.spool, "second.ppf", 4096);
            publish(home.spool, "second.pcf", 10);
            deliverFolderEvents(watcher);
            clock.advance(1);
            if (taken().size() != 2u) {
                _exit(7);
            }
            std::string text = logText();
            const std::string line = "frmMain.LookForPPF_Timer -- the spool folder cannot be watched, jobs are "
                                     "found every 1000 ms : " + home.spool;
            auto first = text.find(line);
            if (first == std::string::npos || text.find(line, first + 1) != std::string::npos) {
                _exit(8);
            }
            if (text.find("frmMain.LookForPPF_Timer -- the spool folder is watched again : " + home.spool) ==
                std::string::npos) {
                _exit(9);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Intake, DotNamedJobIsTakenAndTheDriversPartialFilesNeverAre) {
    job(".minutes");
    TempHome::write(home.spool + ".big.ppf.qvpart", 4096);
    in::IntakeOnlyDispatch dispatch(state);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    watcher.Start(clock);
    clock.advance(3000);
    EXPECT_EQ(taken(), std::vector<std::string>{".minutes 2612052222010.pdf"});
    EXPECT_TRUE(TempHome::exists(home.privateFolder() + ".minutes 2612052222010.pcf"));
    EXPECT_TRUE(TempHome::exists(home.spool + ".big.ppf.qvpart"));
}

// The channel's close message alone does not end the program while the previewer
// shows documents: they are deleted only when the user closes it. WM_CLOSE (tray
// Exit, the end of the session) ends it at the next tick as before.
TEST_F(Intake, ChannelCloseWaitsForThePreviewerAndExitDoesNot) {
    struct Case {
        const char* what;
        bool closeRequested;
        bool previewerVisible;
        bool waits;
    } cases[] = {
        {"channel closed, previewer shown", false, true, true},
        {"channel closed, no previewer", false, false, false},
        {"Exit, previewer shown", true, true, false},
    };
    for (const Case& c : cases) {
        calls.clear();
        state = qv::AppState{};
        state.gsSpoolPath = home.spool;
        state.gbTERMINATE = true;
        state.closeRequested = c.closeRequested;
        state.previewerVisible = c.previewerVisible;
        job("late");
        in::IntakeOnlyDispatch dispatch(state);
        auto watcher = makeWatcher();
        watcher.setDispatch(&dispatch);
        watcher.LookForPPF_Timer();
        watcher.LookForPPF_Timer();
        if (c.waits) {
            EXPECT_TRUE(calls.empty()) << c.what;
            EXPECT_TRUE(taken().empty()) << c.what;  // no new job meanwhile
            state.previewerVisible = false;          // the user closed the previewer
            watcher.LookForPPF_Timer();
        }
        EXPECT_EQ(calls, (std::vector<std::string>{"CloseAcrobat", "CleanDrive", "UnloadAllForms"})) << c.what;
        EXPECT_TRUE(TempHome::exists(home.spool + "late.ppf")) << c.what;
    }
}

TEST_F(Intake, TransferWhoseWriterIsGoneEndsItsProgressState) {
    const std::string part = home.spool + ".big.ppf.qvpart";
    TempHome::write(part, 4096);
    int writer = ::open(part.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    state.gbVCTransferInProcess = true;
    auto watcher = makeWatcher();
    watcher.Start(clock);
    clock.advance(5000);
    EXPECT_TRUE(calls.empty());  // the writer is alive: the transfer goes on
    ::close(writer);             // the host is killed: its lock goes with it
    clock.advance(1000);
    EXPECT_TRUE(calls.empty());  // one tick may fall between a file's end and its message
    clock.advance(1000);
    EXPECT_EQ(calls, std::vector<std::string>{"FILEEND"});
    EXPECT_FALSE(state.gbVCTransferInProcess);
    clock.advance(3000);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(logged("ERROR - frmMain.LookForPPF_Timer -- the transfer in progress has no writer any more"));
}

namespace {

// A small tmpfs mounted on a folder for the life of the object (needs root).
class SmallFileSystem {
  public:
    SmallFileSystem(const std::string& at, const std::string& options) : at_(at) {
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    bool resize(const std::string& options) {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
    }

  private:
    std::string at_;
    bool mounted_ = false;
};

}  // namespace

// A private folder on a full file system: the job keeps the name it had in the
// spool folder (no stamp added at each try), the problem is logged once, and the
// job is taken as soon as there is room again. Both ways a file system is full:
// no bytes left for the document, and no file left to create.
TEST_F(Intake, FullPrivateFolderLeavesTheJobUnderItsNameUntilThereIsRoom) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    struct Case {
        const char* what;
        const char* full;
        const char* roomy;
        const char* line;
    } cases[] = {
        {"no bytes left", "size=64k,mode=0700", "size=1m", "the private folder cannot take jobs, "},
        {"no files left", "size=1m,nr_inodes=2,mode=0700", "nr_inodes=16",
         "the job could not be moved into the private folder, it waits in the spool folder as "},
    };
    for (const Case& c : cases) {
        SmallFileSystem fs(home.temp, c.full);
        ASSERT_TRUE(fs.mounted()) << c.what;
        ASSERT_TRUE(qv::startup::PrivateTempReady());
        job("report_1", 200000);
        in::IntakeOnlyDispatch dispatch(state);
        auto watcher = makeWatcher();
        watcher.setDispatch(&dispatch);
        watcher.Start(clock);
        clock.advance(5000);
        EXPECT_EQ(qv::startup::ListJobFiles(home.spool, ".ppf"), std::vector<std::string>{"report_1.ppf"})
            << c.what;
        EXPECT_EQ(qv::startup::ListJobFiles(home.spool, ".pcf"), std::vector<std::string>{"report_1.pcf"})
            << c.what;
        EXPECT_TRUE(taken().empty()) << c.what;
        std::string text = logText();
        auto first = text.find(std::string("ERROR - frmMain.LookForPPF_Timer -- ") + c.line);
        ASSERT_NE(first, std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find("ERROR - frmMain.LookForPPF_Timer -- ", first + 1), std::string::npos)
            << c.what << ": logged more than once\n"
            << text;

        ASSERT_TRUE(fs.resize(c.roomy)) << c.what;
        clock.advance(1000);
        ASSERT_EQ(taken().size(), 1u) << c.what;
        EXPECT_EQ(taken().front().rfind("report1 ", 0), 0u) << taken().front();
        EXPECT_EQ(qv::startup::FileSize(home.privateFolder() + taken().front()), 200000) << c.what;
        EXPECT_TRUE(qv::startup::ListJobFiles(home.spool, ".ppf").empty()) << c.what;
        watcher.Stop();
        std::filesystem::remove_all(home.privateFolder());
        ::truncate(log->path().c_str(), 0);
    }
}

// A spool folder that another user can write is not taken from (a job there could
// be theirs); once it is the user's alone again, its jobs are taken.
TEST_F(Intake, SpoolFolderOpenToOtherUsersIsNotTakenFrom) {
    job("doc");
    ASSERT_EQ(::chmod(home.spool.c_str(), 0777), 0);
    in::IntakeOnlyDispatch dispatch(state);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    watcher.Start(clock);
    clock.advance(3000);
    EXPECT_TRUE(taken().empty());
    EXPECT_TRUE(TempHome::exists(home.spool + "doc.ppf"));
    std::string text = logText();
    const std::string line = "ERROR - frmMain.LookForPPF_Timer -- jobs are not taken from the spool folder : " +
                             home.spool + ": other users can write in it";
    auto first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
    ASSERT_EQ(::chmod(home.spool.c_str(), 0700), 0);
    clock.advance(1000);
    EXPECT_EQ(taken().size(), 1u);
}
