// The watcher's ticks and events: gates, order, folder events, bursts, inotify limits, closing.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <regex>

#include "Client/core/intake/tests/IntakeFixture.h"

using namespace qv::intake::test;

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

