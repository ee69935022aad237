/*
 * Tests how the Process functions start programs. spawnAndWait returns the exit code or -1,
 * spawnDetached returns whether the start worked, captureOutput returns the output only after a
 * good run, and findProgram and isExecutable resolve what may be run. Most tests end by checking
 * that no child is left unreaped. Other tests show that a child gets none of the host's stray
 * descriptors or loader variables, that an empty PATH entry does not search the working folder,
 * and that a host ignoring SIGCHLD still gets one run with an unknown exit code.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "platform/system/Process.h"

namespace {

using qv::test::readFile;
using qv::test::writeFile;

// Waits (bounded) for a file another process writes; the content or "" after 20 s.
std::string waitForFile(const std::string& path) {
    // 2000 tries at 10 ms each make up the 20 s bound. A writer that renames a finished file into
    // place keeps this from reading half a file.
    for (int i = 0; i < 2000; ++i) {
        if (access(path.c_str(), F_OK) == 0) {
            return readFile(path);
        }
        timespec pause{0, 10000000};
        nanosleep(&pause, nullptr);
    }
    return {};
}

// waitpid with WNOHANG returns 0 while any child still runs, and -1 with ECHILD only when no child
// exists, neither running nor a zombie.
bool hasNoChildren() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(scratch_ / "plain.txt", "not a program\n");
        chmod((scratch_ / "plain.txt").c_str(), 0644);
        // With no interpreter line, execve refuses the file even though its mode allows execution,
        // so it shows exec failures apart from permission checks.
        writeFile(scratch_ / "noexec.sh", "echo no interpreter line\n");  // executable, but exec refuses it
        chmod((scratch_ / "noexec.sh").c_str(), 0755);
    }
    qv::test::ScratchFolder scratch_;
};

TEST_F(ProcessTest, SpawnAndWaitReturnsExitCodesAndRefusesWhatCannotRun) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string folder;
        int expected;
    };
    // A death by signal maps to 128 plus the signal, so SIGTERM gives 143, while a real exit of
    // 255 stays 255. Anything that cannot start gives -1: a missing folder, an unknown program, a
    // non-executable file, a folder, or an empty name.
    const std::vector<Case> cases = {
        {"/bin/sh", {"-c", "exit 3"}, "", 3},
        {"sh", {"-c", "exit 0"}, "", 0},  // found through PATH
        {"/bin/sh", {"-c", "exit 255"}, "", 255},
        {"/bin/sh", {"-c", "kill -TERM $$"}, "", 128 + 15},
        {"/bin/sh", {"-c", "exit 0"}, scratch_ / "missing-folder", -1},
        {"/nonexistent/program", {}, "", -1},
        {"qv-no-such-program", {}, "", -1},
        {scratch_ / "plain.txt", {}, "", -1},
        {scratch_ / "noexec.sh", {}, "", -1},
        {scratch_.path(), {}, "", -1},  // a folder
        {"", {}, "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::sys::spawnAndWait(c.program, c.args, {c.folder, false}), c.expected) << c.program;
    }
    // Failed starts must be reaped too, not only the children that ran.
    EXPECT_TRUE(hasNoChildren());
}

TEST_F(ProcessTest, SpawnAndWaitRunsInTheFolderWithArgumentsAsGiven) {
    const std::string folder = scratch_ / "work dir";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // "sh" fills $0. The printf output shows that each argument arrives as one word, that the
    // empty one is kept, and that $HOME is not expanded by any shell in between.
    EXPECT_EQ(
        qv::sys::spawnAndWait("/bin/sh",
                              {"-c", "pwd > out; printf '%s|' \"$@\" >> out; readlink /proc/$$/fd/0 >> out",
                               "sh", "a b", "", "$HOME"},
                              {folder, true}),
        0);
    EXPECT_EQ(readFile(folder + "/out"), folder + "\na b||$HOME|/dev/null\n");
}

TEST_F(ProcessTest, SpawnDetachedRunsInTheFolderInItsOwnSessionAndLeavesNoZombie) {
    const std::string folder = scratch_ / "detached";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Field 6 of /proc/<pid>/stat is the session id. The report is written under a temporary name
    // and then renamed, so waitForFile sees it only when whole.
    const std::string script =
        "pwd > report.tmp; readlink /proc/$$/fd/0 >> report.tmp; "
        "cut -d' ' -f6 /proc/$$/stat >> report.tmp; echo \"$1\" >> report.tmp; mv report.tmp report";
    ASSERT_TRUE(qv::sys::spawnDetached("sh", {"-c", script, "sh", "arg one"}, {folder, true}));
    // Nothing is left for us to reap, even while the program may still run.
    EXPECT_TRUE(hasNoChildren());
    const std::string report = waitForFile(folder + "/report");
    std::istringstream lines(report);
    std::string cwd, input, session, arg;
    std::getline(lines, cwd);
    std::getline(lines, input);
    std::getline(lines, session);
    std::getline(lines, arg);
    EXPECT_EQ(cwd, folder);
    EXPECT_EQ(input, "/dev/null");
    EXPECT_NE(session, std::to_string(getsid(0)));  // setsid: not our session
    EXPECT_EQ(arg, "arg one");
}

TEST_F(ProcessTest, SpawnDetachedReportsWhatCannotStart) {
    struct Case {
        std::string program;
        std::string folder;
    };
    // Each failure must be known by the time spawnDetached returns, not later in the background.
    const Case cases[] = {
        {"/nonexistent/program", ""},
        {"qv-no-such-program", ""},
        {scratch_ / "plain.txt", ""},
        {scratch_ / "noexec.sh", ""},                // the exec failure comes back through the pipe
        {"/bin/true", scratch_ / "missing-folder"},  // so does a folder that cannot be entered
        {"/bin/true", scratch_ / "plain.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(qv::sys::spawnDetached(c.program, {}, {c.folder, false}))
            << c.program << " in " << c.folder;
        // Even a failed detached start must not leave a zombie.
        EXPECT_TRUE(hasNoChildren());
    }
}

TEST_F(ProcessTest, IsExecutable) {
    EXPECT_TRUE(qv::sys::isExecutable("/bin/sh"));
    // Only the mode bits are checked, so a script that exec would refuse still counts.
    EXPECT_TRUE(qv::sys::isExecutable(scratch_ / "noexec.sh"));
    EXPECT_FALSE(qv::sys::isExecutable(scratch_ / "plain.txt"));
    // A folder has execute bits but is not a program.
    EXPECT_FALSE(qv::sys::isExecutable(scratch_.path()));
    EXPECT_FALSE(qv::sys::isExecutable(scratch_ / "missing"));
    EXPECT_FALSE(qv::sys::isExecutable(""));
}

// A host that leaves descriptors open without close-on-exec and sets loader
// variables for itself: none of it reaches a program we start, by either way.
TEST_F(ProcessTest, ChildrenGetNoInheritedDescriptorsAndNoLoaderVariables) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);  // no O_CLOEXEC: as a careless host opens things
    // 57 is an arbitrary high descriptor that nothing else in the test opens, so finding it in a
    // child proves it was inherited.
    ASSERT_EQ(dup2(pipeFds[0], 57), 57);
    setenv("LD_LIBRARY_PATH", "/nonexistent/qv-host-libs", 1);
    setenv("GCONV_PATH", "/nonexistent/qv-gconv", 1);
    setenv("QV_KEPT_FOR_CHILD", "yes", 1);
    const std::string script =
        "ls /proc/self/fd > \"$1.fd\"; env > \"$1.env.tmp\"; mv \"$1.env.tmp\" \"$1.env\"";
    const std::string waited = scratch_ / "waited";
    const std::string detached = scratch_ / "detached";
    EXPECT_EQ(qv::sys::spawnAndWait("/bin/sh", {"-c", script, "sh", waited}), 0);
    ASSERT_TRUE(qv::sys::spawnDetached("/bin/sh", {"-c", script, "sh", detached}));
    const std::string detachedEnv = waitForFile(detached + ".env");
    const auto captured =
        qv::sys::captureOutput("/bin/sh", {"-c", "ls /proc/self/fd; echo ---; env"}, std::chrono::seconds(20));
    // The cleanup comes before the first ASSERT below, because an early return must not leave the
    // variables or descriptors behind for later tests in this process.
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("GCONV_PATH");
    unsetenv("QV_KEPT_FOR_CHILD");
    close(57);
    close(pipeFds[0]);
    close(pipeFds[1]);
    ASSERT_TRUE(captured.has_value());
    // "---\n" is 4 bytes, hence split + 4 for the start of the environment part.
    const size_t split = captured->find("---\n");
    ASSERT_NE(split, std::string::npos) << *captured;
    struct Child {
        std::string name, fds, env;
    } children[] = {{waited, readFile(waited + ".fd"), readFile(waited + ".env")},
                    {detached, readFile(detached + ".fd"), detachedEnv},
                    {"captured", captured->substr(0, split), captured->substr(split + 4)}};
    for (const Child& c : children) {
        // ls holds 0, 1, 2 and its own handle on the folder; nothing of ours.
        std::istringstream fds(c.fds);
        std::vector<std::string> open;
        for (std::string fd; fds >> fd;)
            open.push_back(fd);
        // 0, 1 and 2 plus ls's own handle on /proc/self/fd make at most 4.
        EXPECT_LE(open.size(), 4u) << c.name;
        EXPECT_EQ(std::count(open.begin(), open.end(), "57"), 0) << c.name;
        EXPECT_EQ(c.env.find("LD_LIBRARY_PATH"), std::string::npos) << c.name;
        EXPECT_EQ(c.env.find("GCONV_PATH"), std::string::npos) << c.name;
        // Loader variables are dropped, but everything else, including PATH, is kept.
        EXPECT_NE(c.env.find("QV_KEPT_FOR_CHILD=yes"), std::string::npos) << c.name;
        EXPECT_NE(c.env.find("PATH="), std::string::npos) << c.name;
    }
}

// Output is taken only from a program that ended well in time; one that hangs is
// killed and not waited for.
TEST_F(ProcessTest, CaptureOutputTakesOnlyAWholeGoodRun) {
    using namespace std::chrono_literals;
    // printf is found through PATH and its arguments are passed verbatim, quotes included.
    EXPECT_EQ(qv::sys::captureOutput("printf", {"%s|", "a b", "\"q\""}, 20s), std::optional<std::string>("a b|\"q\"|"));
    // A non-zero exit discards the output already produced.
    EXPECT_EQ(qv::sys::captureOutput("/bin/sh", {"-c", "echo partial; exit 3"}, 20s), std::nullopt);
    EXPECT_EQ(qv::sys::captureOutput("qv-no-such-program", {}, 20s), std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    // exec makes sleep the child itself, so killing the child after 300 ms leaves no grandchild
    // holding the pipe open.
    EXPECT_EQ(qv::sys::captureOutput("/bin/sh", {"-c", "echo early; exec sleep 30"}, 300ms), std::nullopt);
    // The 10 s bound shows that the 30 s sleep was not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(hasNoChildren());
}

// An empty PATH entry is no licence to run what lies in the working folder.
TEST_F(ProcessTest, FindProgramLooksOnlyInPathFolders) {
    writeFile(scratch_ / "planted", "#!/bin/sh\n");
    chmod((scratch_ / "planted").c_str(), 0755);
    const char* old = getenv("PATH");
    const std::string saved = old ? old : "";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
    // Both empty entries would traditionally mean the current folder, which now holds "planted".
    // The sub folder does not exist.
    setenv("PATH", ("::" + scratch_.path() + "/sub").c_str(), 1);
    EXPECT_EQ(qv::sys::findProgram("planted"), "");
    setenv("PATH", (saved + ":" + scratch_.path()).c_str(), 1);
    EXPECT_EQ(qv::sys::findProgram("planted"), scratch_ / "planted");
    // A path with a slash is returned as is when it is executable.
    EXPECT_EQ(qv::sys::findProgram(scratch_ / "planted"), scratch_ / "planted");
    EXPECT_EQ(qv::sys::findProgram(scratch_ / "plain.txt"), "");
    setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(chdir(cwd), 0);
}

// A host that ignores SIGCHLD has the kernel reap our children: the program ran,
// and that is not "could not start".
TEST_F(ProcessTest, ProgramsOfAHostThatIgnoresSigchldRunOnceAndCount) {
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
    const std::string marks = scratch_ / "marks";
    // With SIGCHLD ignored the kernel reaps the child itself, so waitpid cannot learn the exit
    // code of 4.
    const int waited = qv::sys::spawnAndWait("/bin/sh", {"-c", "echo ran >> \"$1\"; exit 4", "sh", marks});
    const bool detached = qv::sys::spawnDetached("/bin/sh", {"-c", "true"});
    const int missing = qv::sys::spawnAndWait("/nonexistent/program", {});
    // The old disposition is restored before any EXPECT, so nothing else in this process keeps
    // auto-reaping.
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(waited, qv::sys::kExitUnknown);
    EXPECT_TRUE(detached);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(readFile(marks), "ran\n") << "waited for to its end, exactly once";
}

}  // namespace
