/*
 * Tests DebugLog in a fresh mkdtemp folder that is removed after each test. The cases cover the
 * numbering of files over repeated opens, the cutting of lines and their CR LF endings, and
 * failure to open below a regular file. They also check that nothing is written after a failed
 * write, that the file mode is 0600, and which folder LOGSCRIPT selects.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "driver/entry/DebugLog.h"
#include "platform/system/Environment.h"

using namespace qv::drv;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvlog-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created folder's path.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(DebugLogTest, EachOpenStartsANewNumberedFile) {
    // Each pass uses a new DebugLog, so the number comes only from the files earlier passes left.
    const std::string expected[] = {"VDQuorvexLogVC6.txt", "VDQuorvexLogVC61.txt", "VDQuorvexLogVC62.txt"};
    for (const auto& name : expected) {
        DebugLog log;
        ASSERT_TRUE(log.open(dir));
        EXPECT_EQ(log.path(), dir + "/" + name);
        log.line("DriverOpen Entered");
        log.close();
        EXPECT_EQ(readFile(dir + "/" + name), "DriverOpen Entered\r\n");
    }
}

TEST_F(DebugLogTest, LinesAreCutAt509Characters) {
    DebugLog log;
    // A folder that already ends in '/' gets no second slash.
    ASSERT_TRUE(log.open(dir + "/"));
    EXPECT_TRUE(log.enabled());
    log.line(std::string(600, 'a'));
    tracef(log, "%s=%d", "value", 42);
    log.close();
    // The 600 'a' are cut to 509, and the tracef line follows on a line of its own.
    EXPECT_EQ(readFile(log.path()), std::string(509, 'a') + "\r\nvalue=42\r\n");
}

TEST_F(DebugLogTest, UnusableFolderGivesNoLog) {
    std::ofstream(dir + "/file") << "x";
    DebugLog log;
    // lstat fails with ENOTDIR, so the name looks free; open then fails with ENOTDIR rather than
    // EEXIST, and open gives up at once.
    EXPECT_FALSE(log.open(dir + "/file"));  // a folder below a regular file
    EXPECT_FALSE(log.enabled());
    // A line on a log that never opened must simply be ignored.
    log.line("nowhere");
}

TEST_F(DebugLogTest, AfterAFailedWriteNoFurtherLineIsWritten) {
    DebugLog log;
    ASSERT_TRUE(log.open(dir));
    log.line("before");
    // Writes beyond the file size limit fail (the signal is ignored, so they report EFBIG).
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // "before\r\n" used 8 of the 20 allowed bytes, so the longer line cannot be written in full.
    small.rlim_cur = 20;
    ::setrlimit(RLIMIT_FSIZE, &small);
    log.line("this line is longer than what the limit leaves");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_TRUE(log.failed());
    EXPECT_FALSE(log.enabled());
    log.line("after");
    log.close();
    const std::string text = readFile(log.path());
    // Only the prefix is checked, because part of the failing line may have reached the file.
    EXPECT_EQ(text.rfind("before\r\n", 0), 0u);
    EXPECT_EQ(text.find("after"), std::string::npos);
}

// The log holds what the user printed: private to the user, and never in "/" when
// LOGSCRIPT is set but empty.
TEST_F(DebugLogTest, LogIsPrivateAndAnEmptyLogscriptIsNoFolder) {
    // With umask 0 the mode seen is exactly the one open asked for.
    const mode_t old = ::umask(0);
    {
        DebugLog log;
        ASSERT_TRUE(log.open(dir));
        struct stat st;
        ASSERT_EQ(::stat(log.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ::umask(old);
    const char* had = ::getenv("LOGSCRIPT");
    // The caller's LOGSCRIPT is saved and restored after the two probes.
    const std::string saved = had ? had : "";
    ::setenv("LOGSCRIPT", "", 1);
    const std::string emptyScript = DebugLog::defaultFolder();
    ::setenv("LOGSCRIPT", dir.c_str(), 1);
    const std::string setScript = DebugLog::defaultFolder();
    if (had)
        ::setenv("LOGSCRIPT", saved.c_str(), 1);
    else
        ::unsetenv("LOGSCRIPT");
    EXPECT_EQ(emptyScript, qv::sys::tempFolder());
    EXPECT_EQ(setScript, dir);
}

}  // namespace
