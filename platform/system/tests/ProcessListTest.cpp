// Processes by program name: a real child started under a name of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/system/Process.h"
#include "platform/system/ProcessList.h"

namespace {

void pause10ms() {
    timespec t{0, 10000000};
    nanosleep(&t, nullptr);
}

// Waits (bounded) until the process list agrees with the expectation.
bool becomes(bool running, const std::string& name) {
    for (int i = 0; i < 500; ++i) {
        if (qv::sys::processRunning(name) == running) {
            return true;
        }
        pause10ms();
    }
    return false;
}

TEST(ProcessListTest, FindsAndEndsAProgramByItsFileNameWithoutRegardToCase) {
    qv::test::ScratchFolder scratch;
    const std::string program = scratch / "QvSleeper.EXE";
    std::filesystem::copy_file("/bin/sleep", program);
    ::chmod(program.c_str(), 0755);
    EXPECT_FALSE(qv::sys::processRunning("QvSleeper.EXE"));

    const int pid = qv::sys::spawnChild(program, {"30"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(becomes(true, "qvsleeper.exe"));
    EXPECT_EQ(qv::sys::processesNamed("QVSLEEPER.EXE"), std::vector<int>{pid});
    // A name that is only a part of the program's name, or the folder, does not count.
    EXPECT_FALSE(qv::sys::processRunning("QvSleeper"));
    EXPECT_FALSE(qv::sys::processRunning(""));

    EXPECT_EQ(qv::sys::endProcesses("QvSleeper.EXE"), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(qv::sys::processRunning("QvSleeper.EXE"));
    EXPECT_EQ(qv::sys::endProcesses("QvSleeper.EXE"), 0);
}

TEST(ProcessListTest, AnEndedProcessNotYetReapedDoesNotRun) {
    qv::test::ScratchFolder scratch;
    const std::string program = scratch / "qvshortlived";
    std::filesystem::copy_file("/bin/true", program);
    ::chmod(program.c_str(), 0755);
    const int pid = qv::sys::spawnChild(program, {});
    ASSERT_GT(pid, 0);
    // The child ends at once and stays a zombie until reaped below.
    bool zombie = false;
    for (int i = 0; i < 500 && !zombie; ++i) {
        std::string stat = qv::test::readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        zombie = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        if (!zombie) {
            pause10ms();
        }
    }
    ASSERT_TRUE(zombie);
    EXPECT_FALSE(qv::sys::processRunning("qvshortlived"));
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

}  // namespace
