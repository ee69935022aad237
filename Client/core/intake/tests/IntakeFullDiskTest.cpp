// Intake on a full private folder and from a spool folder other users can write.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Client/core/intake/tests/IntakeFixture.h"

using namespace qv::intake::test;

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

