/*
 * Tests of the start-up pieces: the single-instance lock, the private temporary folder, job
 * listing and moves, the cleaning of job folders at start and at exit, and the start-up flags.
 * Each test builds a TempHome first. That points TEMP, XDG_RUNTIME_DIR, the hive folders and
 * LOGSCRIPT at a fresh tree, so the code under test reads and writes only there.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/startup/CleanDrive.h"
#include "Client/core/startup/FolderOps.h"
#include "Client/core/startup/InstanceLock.h"
#include "Client/core/startup/PrivateTemp.h"
#include "Client/core/startup/StartupFlags.h"
#include "Client/core/startup/tests/TempHome.h"
#include "platform/system/Environment.h"

using qv::test::TempHome;
namespace st = qv::startup;

TEST(InstanceLock, SecondInstanceSeesTheFirstUntilItReleases) {
    TempHome home;
    st::InstanceLock first;
    // The runtime folder comes from XDG_RUNTIME_DIR, which TempHome set to its "run" folder.
    EXPECT_EQ(first.path(), home.root + "/run/NorvaleUniversalprinterDriver.lock");
    // false here means this object took the lock, as held() confirms.
    EXPECT_FALSE(first.InstanceCheck());
    EXPECT_TRUE(first.held());

    st::InstanceLock second;
    // true means another holder was found; the second object then keeps no descriptor.
    EXPECT_TRUE(second.InstanceCheck());
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(first.held());

    // Release closes the descriptor, the kernel drops the flock, and the second object's next
    // check takes the lock.
    first.Release();
    EXPECT_FALSE(second.InstanceCheck());
    EXPECT_TRUE(second.held());
}

TEST(InstanceLock, UnusableFolderRunsWithoutTheGuard) {
    TempHome home;
    TempHome::write(home.root + "/plain", 1);
    // open fails because a path component is a regular file. InstanceCheck then returns false, so
    // the program runs unguarded instead of refusing to start.
    st::InstanceLock lock(home.root + "/plain");  // below a regular file: ENOTDIR
    EXPECT_FALSE(lock.InstanceCheck());
    EXPECT_FALSE(lock.held());
}

TEST(PrivateTemp, CreatedPrivateAndReused) {
    TempHome home;
    // GetTemp returns TEMP as TempHome set it, which already ends in "/".
    EXPECT_EQ(st::GetTemp(), home.temp);
    std::string folder = st::CreatPrivateTemp();
    ASSERT_EQ(folder, home.privateFolder());
    struct stat s;
    ASSERT_EQ(::lstat(folder.c_str(), &s), 0);
    EXPECT_TRUE(S_ISDIR(s.st_mode));
    // Only the permission bits are compared; the type bits were checked above.
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    EXPECT_EQ(s.st_uid, ::getuid());
    // A second call finds the existing folder and returns the same path.
    EXPECT_EQ(st::CreatPrivateTemp(), folder);
}

TEST(PrivateTemp, RefusesALinkOrAFileInItsPlace) {
    struct Case {
        const char* what;
        void (*make)(const TempHome&);
    } cases[] = {
        {"symbolic link",
         [](const TempHome& h) {
             std::filesystem::create_directories(h.root + "/elsewhere");
             std::filesystem::create_directory_symlink(h.root + "/elsewhere", h.temp + "058111");
         }},
        {"regular file", [](const TempHome& h) { TempHome::write(h.temp + "058111", 3); }},
        {"temporary folder below a file",
         [](const TempHome& h) {
             TempHome::write(h.root + "/plain", 1);
             ::setenv("TEMP", (h.root + "/plain/").c_str(), 1);
         }},
    };
    // Each case gets its own TempHome, whose constructor also resets TEMP. The third case's
    // changed TEMP therefore does not leak into a later case.
    for (const Case& c : cases) {
        TempHome home;
        c.make(home);
        // Each case must give empty text, the failure signal of CreatPrivateTemp.
        EXPECT_EQ(st::CreatPrivateTemp(), "") << c.what;
    }
}

TEST(FolderOps, ListsJobFilesInNameOrderAndLeavesOtherFilesAlone) {
    TempHome home;
    // A name from the server may start with "."; the driver's partial files never
    // end with a job extension.
    for (const char* name : {"b.ppf", "A.ppf", "c.PPF", "notes.txt", ".ppf", ".hidden.ppf", "a.pcf",
                             ".d.ppf.qvpart", ".qvpart", "e.qvpart"}) {
        // Every file is written before any listing, so the result depends only on the names and
        // types.
        TempHome::write(home.spool + name, 10);
    }
    std::filesystem::create_directory(home.spool + "folder.ppf");
    std::filesystem::create_symlink(home.spool + "b.ppf", home.spool + "link.ppf");
    // "c.PPF" is left out because the extension match is case-sensitive, and ".ppf" because its
    // base is empty. The folder, the symbolic link and the partial files are left out too. In the
    // case-free order, "." sorts before letters, so ".hidden.ppf" comes first.
    EXPECT_EQ(st::ListJobFiles(home.spool, ".ppf"), (std::vector<std::string>{".hidden.ppf", "A.ppf", "b.ppf"}));
    // ".qvpart" has no name before the suffix and "e.qvpart" lacks the leading dot, so only one
    // partial file is found.
    EXPECT_EQ(st::ListPartialFiles(home.spool), (std::vector<std::string>{".d.ppf.qvpart"}));
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(st::ListJobFiles(home.root + "/missing/", ".ppf").empty());
}

TEST(FolderOps, MoveNeverReplacesWhenAskedNot) {
    TempHome home;
    TempHome::write(home.spool + "a", 1);
    TempHome::write(home.spool + "b", 2);
    // The target keeps its 2 bytes, which shows that noReplace left it untouched.
    EXPECT_EQ(st::MoveFile(home.spool + "a", home.spool + "b", true), EEXIST);
    EXPECT_EQ(TempHome::read(home.spool + "b").size(), 2u);
    EXPECT_EQ(st::MoveFile(home.spool + "a", home.temp + "a", true), 0);
    EXPECT_FALSE(TempHome::exists(home.spool + "a"));
    // Only the ".ppf" at the end is replaced; the one inside the name stays.
    EXPECT_EQ(st::ReplaceExtension("/s/my.ppf x.ppf", ".ppf", ".pcf"), "/s/my.ppf x.pcf");
    EXPECT_EQ(st::ReplaceExtension("/s/readme", ".ppf", ".pcf"), "/s/readme");
}

// The private folder holds only jobs this program took: left-overs go at start-up
// and everything at Exit. In the spool folders a published document is a job that
// waits for the next run, whatever happens; only what is no job goes: a settings
// file without its document, and at start-up a partial file nobody writes any more.
TEST(CleanDrive, SpoolFolderJobsSurviveStartAndExitOnlyWhatIsNoJobGoes) {
    TempHome home;
    qv::reg::HiveRegistry registry(home.hives());
    qv::Settings settings(registry);
    std::string rdp = home.root + "/rdp/";
    std::filesystem::create_directories(rdp);
    // Path is stored without its trailing "/", so CleanDrive must cope with both forms.
    settings.SaveSetting("QVD", "Settings", "Path", home.spool.substr(0, home.spool.size() - 1));
    settings.SaveSetting("QVD", "Settings", "RDPPath", rdp);
    std::string priv = st::CreatPrivateTemp();

    // Kept survives both runs. GoneAtStart is removed by the start-up run. GoneAtExit survives
    // start-up and is removed by the exit run.
    enum Fate { Kept, GoneAtStart, GoneAtExit };
    struct File {
        std::string path;
        int age;
        Fate fate;
    };
    const std::string& spool = home.spool;
    // Age 3600 makes a file older than the start-up cutoff, age 0 newer, as the expected fates
    // show. Settings files with a matching document, and documents with or without settings,
    // survive both runs. An old orphan settings file goes at start. The young orphan "late.pcf"
    // waits until exit.
    std::vector<File> files = {
        {priv + "old.ppf", 3600, GoneAtStart},
        {priv + "old.pdf", 3600, GoneAtStart},
        {priv + "old.pcf", 3600, GoneAtStart},
        {priv + "old.txt", 3600, Kept},
        {priv + "old.pcf.lock", 3600, GoneAtStart},  // its editor was killed
        {priv + "held.pcf.lock", 3600, Kept},        // an edit that still runs
        {priv + "new.pdf", 0, GoneAtExit},
        {spool + "old.ppf", 3600, Kept},  // a job from before: taken by this run
        {spool + "old.pcf", 3600, Kept},
        {spool + ".dotted.ppf", 3600, Kept},
        {spool + "alone.ppf", 3600, Kept},  // a document without settings is still a job
        {spool + "orphan.pcf", 3600, GoneAtStart},
        {spool + "keep.pdf", 3600, Kept},
        {spool + ".dead.ppf.qvpart", 3600, GoneAtStart},  // its host was killed
        {spool + ".busy.ppf.qvpart", 3600, Kept},         // its writer holds it
        {spool + ".fresh.ppf.qvpart", 0, Kept},           // being written while we start
        {spool + "new.ppf", 0, Kept},
        {spool + "new.pcf", 0, Kept},
        {spool + "late.pcf", 0, GoneAtExit},
        {rdp + "old.ppf", 3600, Kept},
        {rdp + "old.pcf", 3600, Kept},
        {rdp + "orphan.pcf", 3600, GoneAtStart},
    };
    for (const File& f : files) {
        TempHome::write(f.path, 100, f.age);
    }
    // Holding flocks on the busy partial file and on the held lock file makes IsFileLocked report
    // them as in use, so CleanDrive must leave them.
    int writer = ::open((spool + ".busy.ppf.qvpart").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    int editor = ::open((priv + "held.pcf.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(editor, 0);
    ASSERT_EQ(::flock(editor, LOCK_EX), 0);

    // The start-up run gets a cutoff, so only files older than it count as left-overs.
    st::CleanDrive(settings, st::LeftOverCutoff());
    for (const File& f : files) {
        // After start-up, everything not marked GoneAtStart must still exist.
        EXPECT_EQ(TempHome::exists(f.path), f.fate != GoneAtStart) << "start: " << f.path;
    }
    // The exit run has no cutoff, so young files the start-up run spared can go now. Kept files
    // must still survive.
    st::CleanDrive(settings);  // at Exit
    for (const File& f : files) {
        EXPECT_EQ(TempHome::exists(f.path), f.fate == Kept) << "exit: " << f.path;
    }
    ::close(writer);
    ::close(editor);
}

// With no "Path" the driver writes into the platform's spool folder: that is the
// folder whose partial files are cleaned.
TEST(CleanDrive, DefaultSpoolFolderWhenNoPathIsSet) {
    TempHome home;
    qv::reg::HiveRegistry registry(home.hives());
    qv::Settings settings(registry);
    // With no Path stored, the cleaning falls back to this platform folder. The test writes into
    // it directly.
    std::string spool = qv::sys::defaultSpoolFolder();
    ASSERT_TRUE(qv::sys::makeFolders(spool));
    TempHome::write(spool + ".dead.ppf.qvpart", 100, 3600);
    TempHome::write(spool + "job.ppf", 100, 3600);
    // Only the dead partial file goes; a job in the default spool folder is left for the next run.
    st::CleanDrive(settings, st::LeftOverCutoff());
    EXPECT_FALSE(TempHome::exists(spool + ".dead.ppf.qvpart"));
    EXPECT_TRUE(TempHome::exists(spool + "job.ppf"));
}

TEST(CleanDrive, NeverThroughALinkInPlaceOfThePrivateFolder) {
    TempHome home;
    qv::reg::HiveRegistry registry(home.hives());
    qv::Settings settings(registry);
    std::string elsewhere = home.root + "/elsewhere/";
    std::filesystem::create_directories(elsewhere);
    TempHome::write(elsewhere + "precious.pdf", 10, 3600);
    // A symbolic link stands where the private folder belongs. Its target's file must survive even
    // the exit run, which clears the private folder.
    std::filesystem::create_directory_symlink(elsewhere, home.temp + "058111");
    st::CleanDrive(settings);
    EXPECT_TRUE(TempHome::exists(elsewhere + "precious.pdf"));
}

TEST(StartupFlags, DefaultsAndStoredValues) {
    TempHome home;
    qv::reg::HiveRegistry registry(home.hives());
    qv::Settings settings(registry);
    qv::AppState state;
    // These start out false, so the checks below prove that ReadStartupFlags writes them and does
    // not just keep earlier values.
    state.gbMultiPrint = false;
    state.gbShowProgressBar = false;
    auto flags = st::ReadStartupFlags(settings, state, "/opt/quorvex/");
    EXPECT_TRUE(state.gbMultiPrint);
    EXPECT_TRUE(state.gbView);
    EXPECT_TRUE(state.gbShowProgressBar);
    EXPECT_TRUE(flags.emailOpt);
    EXPECT_FALSE(flags.setProp);
    // With nothing stored, RDPPath is the program folder passed in.
    EXPECT_EQ(flags.gsRDPPath, "/opt/quorvex/");

    // Stored values override the defaults. "0" reads as false and "True" as true.
    settings.SaveSetting("QVD", "Viewer", "MultiPrint", "0");
    settings.SaveSetting("QVD", "Settings", "ShowProgBar", "0");
    settings.SaveSetting("QVD", "Settings", "SetProp", "True");
    settings.SaveSetting("QVD", "Settings", "RDPPath", "/srv/rdp");
    flags = st::ReadStartupFlags(settings, state, "/opt/quorvex/");
    EXPECT_FALSE(state.gbMultiPrint);
    EXPECT_FALSE(state.gbShowProgressBar);
    EXPECT_TRUE(flags.setProp);
    // A stored RDPPath without a trailing "/" gets one.
    EXPECT_EQ(flags.gsRDPPath, "/srv/rdp/");
}
