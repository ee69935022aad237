#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/startup/CleanDrive.h"
#include "Client/core/startup/FolderOps.h"
#include "Client/core/startup/InstanceLock.h"
#include "Client/core/startup/PrivateTemp.h"
#include "Client/core/startup/StartupFlags.h"
#include "Client/core/startup/tests/TempHome.h"

using qv::test::TempHome;
namespace st = qv::startup;

TEST(InstanceLock, SecondInstanceSeesTheFirstUntilItReleases) {
    TempHome home;
    st::InstanceLock first;
    EXPECT_EQ(first.path(), home.root + "/run/NorvaleUniversalprinterDriver.lock");
    EXPECT_FALSE(first.InstanceCheck());
    EXPECT_TRUE(first.held());

    st::InstanceLock second;
    EXPECT_TRUE(second.InstanceCheck());
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(first.held());

    first.Release();
    EXPECT_FALSE(second.InstanceCheck());
    EXPECT_TRUE(second.held());
}

TEST(InstanceLock, UnusableFolderRunsWithoutTheGuard) {
    TempHome home;
    TempHome::write(home.root + "/plain", 1);
    st::InstanceLock lock(home.root + "/plain");  // below a regular file: ENOTDIR
    EXPECT_FALSE(lock.InstanceCheck());
    EXPECT_FALSE(lock.held());
}

TEST(PrivateTemp, CreatedPrivateAndReused) {
    TempHome home;
    EXPECT_EQ(st::GetTemp(), home.temp);
    std::string folder = st::CreatPrivateTemp();
    ASSERT_EQ(folder, home.privateFolder());
    struct stat s;
    ASSERT_EQ(::lstat(folder.c_str(), &s), 0);
    EXPECT_TRUE(S_ISDIR(s.st_mode));
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    EXPECT_EQ(s.st_uid, ::getuid());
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
    for (const Case& c : cases) {
        TempHome home;
        c.make(home);
        EXPECT_EQ(st::CreatPrivateTemp(), "") << c.what;
    }
}

TEST(FolderOps, ListsJobFilesInNameOrderAndLeavesOtherFilesAlone) {
    TempHome home;
    for (const char* name : {"b.ppf", "A.ppf", "c.PPF", "notes.txt", ".ppf", ".hidden.ppf", "a.pcf"}) {
        TempHome::write(home.spool + name, 10);
    }
    std::filesystem::create_directory(home.spool + "folder.ppf");
    std::filesystem::create_symlink(home.spool + "b.ppf", home.spool + "link.ppf");
    EXPECT_EQ(st::ListJobFiles(home.spool, ".ppf"), (std::vector<std::string>{"A.ppf", "b.ppf"}));
    EXPECT_TRUE(st::ListJobFiles(home.root + "/missing/", ".ppf").empty());
}

TEST(FolderOps, MoveNeverReplacesWhenAskedNot) {
    TempHome home;
    TempHome::write(home.spool + "a", 1);
    TempHome::write(home.spool + "b", 2);
    EXPECT_EQ(st::MoveFile(home.spool + "a", home.spool + "b", true), EEXIST);
    EXPECT_EQ(TempHome::read(home.spool + "b").size(), 2u);
    EXPECT_EQ(st::MoveFile(home.spool + "a", home.temp + "a", true), 0);
    EXPECT_FALSE(TempHome::exists(home.spool + "a"));
    EXPECT_EQ(st::ReplaceExtension("/s/my.ppf x.ppf", ".ppf", ".pcf"), "/s/my.ppf x.pcf");
    EXPECT_EQ(st::ReplaceExtension("/s/readme", ".ppf", ".pcf"), "/s/readme");
}

TEST(CleanDrive, StartRemovesLeftOversOnlyAndExitRemovesAllJobFiles) {
    TempHome home;
    qv::reg::HiveRegistry registry(home.hives());
    qv::Settings settings(registry);
    std::string rdp = home.root + "/rdp/";
    std::filesystem::create_directories(rdp);
    settings.SaveSetting("QVD", "Settings", "Path", home.spool.substr(0, home.spool.size() - 1));
    settings.SaveSetting("QVD", "Settings", "RDPPath", rdp);
    std::string priv = st::CreatPrivateTemp();

    struct File {
        std::string path;
        int age;
        bool goneAtStart;
    };
    std::vector<File> files = {
        {priv + "old.ppf", 3600, true},         {priv + "old.pdf", 3600, true},
        {priv + "old.pcf", 3600, true},         {priv + "old.txt", 3600, false},
        {home.spool + "old.ppf", 3600, true},   {home.spool + "old.pcf", 3600, true},
        {home.spool + "keep.pdf", 3600, false}, {rdp + "old.ppf", 3600, true},
        {rdp + "old.pcf", 3600, true},          {home.spool + "new.ppf", 0, false},
        {home.spool + "new.pcf", 0, false},     {priv + "new.pdf", 0, false},
    };
    for (const File& f : files) {
        TempHome::write(f.path, 100, f.age);
    }
    st::CleanDrive(settings, st::LeftOverCutoff());
    for (const File& f : files) {
        EXPECT_EQ(TempHome::exists(f.path), !f.goneAtStart) << f.path;
    }

    st::CleanDrive(settings);  // at Exit
    for (const std::string& kept : {priv + "old.txt", home.spool + "keep.pdf"}) {
        EXPECT_TRUE(TempHome::exists(kept)) << kept;
    }
    for (const std::string& gone : {home.spool + "new.ppf", home.spool + "new.pcf", priv + "new.pdf"}) {
        EXPECT_FALSE(TempHome::exists(gone)) << gone;
    }
}

TEST(CleanDrive, NeverThroughALinkInPlaceOfThePrivateFolder) {
    TempHome home;
    qv::reg::HiveRegistry registry(home.hives());
    qv::Settings settings(registry);
    std::string elsewhere = home.root + "/elsewhere/";
    std::filesystem::create_directories(elsewhere);
    TempHome::write(elsewhere + "precious.pdf", 10, 3600);
    std::filesystem::create_directory_symlink(elsewhere, home.temp + "058111");
    st::CleanDrive(settings);
    EXPECT_TRUE(TempHome::exists(elsewhere + "precious.pdf"));
}

TEST(StartupFlags, DefaultsAndStoredValues) {
    TempHome home;
    qv::reg::HiveRegistry registry(home.hives());
    qv::Settings settings(registry);
    qv::AppState state;
    state.gbMultiPrint = false;
    state.gbShowProgressBar = false;
    auto flags = st::ReadStartupFlags(settings, state, "/opt/quorvex/");
    EXPECT_TRUE(state.gbMultiPrint);
    EXPECT_TRUE(state.gbView);
    EXPECT_TRUE(state.gbShowProgressBar);
    EXPECT_TRUE(flags.emailOpt);
    EXPECT_FALSE(flags.setProp);
    EXPECT_EQ(flags.gsRDPPath, "/opt/quorvex/");

    settings.SaveSetting("QVD", "Viewer", "MultiPrint", "0");
    settings.SaveSetting("QVD", "Settings", "ShowProgBar", "0");
    settings.SaveSetting("QVD", "Settings", "SetProp", "True");
    settings.SaveSetting("QVD", "Settings", "RDPPath", "/srv/rdp");
    flags = st::ReadStartupFlags(settings, state, "/opt/quorvex/");
    EXPECT_FALSE(state.gbMultiPrint);
    EXPECT_FALSE(state.gbShowProgressBar);
    EXPECT_TRUE(flags.setProp);
    EXPECT_EQ(flags.gsRDPPath, "/srv/rdp/");
}
