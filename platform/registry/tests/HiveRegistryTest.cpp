// The registry over hive files: lookups, the classes view, writes that cannot be
// made, concurrent writers and damaged hives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tests/TestSupport.h"

namespace qv::reg {
namespace {

using test::DiagCapture;
using test::TempDir;

// Key path shared by most tests below; each backslash in the literal separates two key names.
constexpr const char* kSettings = "Software\\VB and VBA Program Settings\\QVD\\Settings";

// Gives each test a HiveRegistry over three hive paths inside its own temporary folder: the user
// hive below a home-like .config tree, the machine and config hives below etc.
class HiveRegistryTest : public ::testing::Test {
  protected:
    HiveLocations where() const {
        return {dir / "home/.config/quorvex/user.reg", dir / "etc/machine.reg", dir / "etc/config.reg"};
    }
    // Declared before reg so it is built first; reg is made from where(), which reads dir, and
    // would otherwise see an unbuilt path.
    TempDir dir;
    HiveRegistry reg{where()};
};

TEST_F(HiveRegistryTest, LooksUpKeysAndValuesWithoutCaseAndKeepsTheFirstSpelling) {
    // The last argument lets setValue create missing keys; the second call reaches the same key
    // through another spelling and adds a second value there.
    ASSERT_EQ(reg.setValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                           Value::text("InstallPath", "/opt/q"), true),
              kSuccess);
    ASSERT_EQ(reg.setValue(Root::LocalMachine, "software\\QUORVEX\\client",
                           Value::dword("MINTRANSFILESIZE", 1), true),
              kSuccess);
    // With false the key must already exist; this call replaces the value's data but, as checked
    // below, not the spelling it was first stored under.
    ASSERT_EQ(reg.setValue(Root::LocalMachine, "Software\\Quorvex\\Client",
                           Value::dword("MinTransFileSize", 2048), false),
              kSuccess);

    const auto path = reg.queryValue(Root::LocalMachine, "Software\\quorvex\\CLIENT", "installpath");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->asText(), "/opt/q");
    EXPECT_TRUE(reg.keyExists(Root::LocalMachine, "SOFTWARE\\QUORVEX"));
    EXPECT_FALSE(reg.keyExists(Root::LocalMachine, "SOFTWARE\\Other"));
    EXPECT_EQ(reg.enumSubKeys(Root::LocalMachine, "software"), std::vector<std::string>{"Quorvex"});

    const auto values = reg.enumValues(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client");
    // Values enumerate in the order they were first added, so index 0 is InstallPath and index 1
    // the DWORD.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1].name, "MINTRANSFILESIZE");  // the first writer's spelling
    EXPECT_EQ(values[1].type, REG_DWORD);
    EXPECT_EQ(values[1].asDword(), 2048u);

    // The machine hive is a readable version-5 file that the same parser reads back.
    const std::string text = test::readBytes(where().machine);
    EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\n"));
    // dword:00000800 is 2048 in hex; the string value is written in plain quoted form.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvex\\Client]\n\"InstallPath\"=\"/opt/q\"\n"
                        "\"MINTRANSFILESIZE\"=dword:00000800\n"),
              std::string::npos)
        << text;
    // Only the machine hive was touched, so no user hive file is created.
    EXPECT_FALSE(std::filesystem::exists(where().user));
}

TEST_F(HiveRegistryTest, ClassesRootIsTheClassesKeyOfTheMachineHive) {
    // An empty value name stands for the key's default value, which the file writes as @.
    ASSERT_EQ(reg.setValue(Root::ClassesRoot, ".pdf", Value::text("", "QVDoc"), true), kSuccess);
    const auto viaMachine = reg.queryValue(Root::LocalMachine, "Software\\Classes\\.PDF", "");
    ASSERT_TRUE(viaMachine.has_value());
    EXPECT_EQ(viaMachine->asText(), "QVDoc");
    EXPECT_NE(
        test::readBytes(where().machine).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.pdf]\n@=\"QVDoc\""),
        std::string::npos);

    // A machine hive that names HKEY_CLASSES_ROOT itself is read through the same view.
    test::writeBytes(
        where().machine,
        "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\QVDoc\\shell\\open\\command]\n"
        "@=\"viewer %1\"\n");
    // The hive was replaced on disk after reg had written it; the query sees the new content, so
    // reads follow the file rather than an earlier copy.
    EXPECT_EQ(reg.queryValue(Root::ClassesRoot, "qvdoc\\Shell\\Open\\Command", "")->asText(), "viewer %1");
    // HKEY_CLASSES_ROOT\QVDoc from the file shows up below SOFTWARE\Classes of the machine root,
    // keeping the file's spelling.
    EXPECT_EQ(reg.enumSubKeys(Root::LocalMachine, "SOFTWARE\\Classes"), std::vector<std::string>{"QVDoc"});
    EXPECT_EQ(reg.deleteKey(Root::ClassesRoot, "QVDoc"), kSuccess);
    EXPECT_FALSE(reg.keyExists(Root::ClassesRoot, "QVDoc"));
    // Deleting a key through the classes view removes only that key; the Classes key behind the
    // view stays.
    EXPECT_TRUE(reg.keyExists(Root::LocalMachine, "SOFTWARE\\Classes"));
}

TEST_F(HiveRegistryTest, WritesToMissingKeysAndValuesReportNotFoundAndChangeNothing) {
    // Without the create flag a missing key fails with kFileNotFound and, as the next line checks,
    // no hive file comes into being.
    EXPECT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Path", "/x"), false), kFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(where().user));
    EXPECT_EQ(reg.deleteValue(Root::CurrentUser, kSettings, "Path"), kFileNotFound);
    EXPECT_EQ(reg.deleteKey(Root::CurrentUser, kSettings), kFileNotFound);

    ASSERT_EQ(reg.createKey(Root::CurrentUser, kSettings), kSuccess);
    const std::string before = test::readBytes(where().user);
    EXPECT_EQ(reg.deleteValue(Root::CurrentUser, kSettings, "Path"), kFileNotFound);
    // The root itself, given as an empty path, cannot be deleted.
    EXPECT_EQ(reg.deleteKey(Root::CurrentUser, ""), kAccessDenied);
    // Each of these is refused as kInvalidData: a newline in a value name, a key name byte that is
    // not UTF-8 (0xFF) and a 256-character key name; the hive bytes compared below show none was
    // written even in part.
    EXPECT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Two\nLines", "x"), true), kInvalidData);
    EXPECT_EQ(reg.createKey(Root::CurrentUser, "Software\\Bad\xFF"), kInvalidData);
    EXPECT_EQ(reg.createKey(Root::CurrentUser, "Software\\" + std::string(256, 'k')), kInvalidData);
    EXPECT_EQ(test::readBytes(where().user), before);

    EXPECT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Path", "/x"), false), kSuccess);
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, kSettings, "PATH")->asText(), "/x");
    // Value names match without regard to case for delete as they do for query.
    EXPECT_EQ(reg.deleteValue(Root::CurrentUser, kSettings, "path"), kSuccess);
    EXPECT_FALSE(reg.queryValue(Root::CurrentUser, kSettings, "Path").has_value());

    // Deleting a key takes everything below it and keeps its siblings.
    ASSERT_EQ(reg.setValue(Root::CurrentUser, "Software\\A\\B\\C", Value::dword("x", 1), true), kSuccess);
    ASSERT_EQ(reg.createKey(Root::CurrentUser, "Software\\A\\Keep"), kSuccess);
    // The path is given in other case; B and its child C go, while A and its other child Keep
    // stay.
    EXPECT_EQ(reg.deleteKey(Root::CurrentUser, "software\\a\\b"), kSuccess);
    EXPECT_FALSE(reg.keyExists(Root::CurrentUser, "Software\\A\\B\\C"));
    EXPECT_EQ(reg.enumSubKeys(Root::CurrentUser, "Software\\A"), std::vector<std::string>{"Keep"});
}

TEST_F(HiveRegistryTest, TheUserHiveIsPrivateToTheUser) {
    ASSERT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Debug", "1"), true), kSuccess);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "home/.config/quorvex").c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only permissions are compared: an owner-only
    // folder and an owner-only read/write hive.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(where().user.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the hive and its lock file is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "home/.config/quorvex")) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the hive and its lock file may remain; any other file, such as a leftover from writing,
    // fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(HiveRegistryTest, AHiveThatCannotBeWrittenRefusesQuietly) {
    // A read-only hive file keeps its bytes; a hive whose folder cannot be made (it
    // would lie below a regular file) is never created.
    ASSERT_EQ(reg.setValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                           Value::text("InstallPath", "/opt"), true),
              kSuccess);
    // From here on the machine hive is read-only, so the writes below must fail without altering
    // it.
    ASSERT_EQ(::chmod(where().machine.c_str(), 0444), 0);
    const std::string before = test::readBytes(where().machine);
    test::writeBytes(dir / "plainfile", "x");
    // plainfile is a regular file, so none of blocked's hive folders can be made below it.
    HiveRegistry blocked(
        {dir / "plainfile/quorvex/user.reg", dir / "plainfile/machine.reg", dir / "plainfile/config.reg"});

    DiagCapture diag;
    struct Case {
        const char* label;
        long rc;
    };
    // The calls run in order as the list is built, all while diag is capturing; each must give
    // kAccessDenied.
    const std::vector<Case> cases = {
        {"set on read-only file", reg.setValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                                               Value::dword("MinTransFileSize", 2048), true)},
        {"delete on read-only file",
         reg.deleteValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "InstallPath")},
        {"key on read-only file", reg.createKey(Root::ClassesRoot, ".pdf")},
        {"set below a file", blocked.setValue(Root::CurrentUser, kSettings, Value::text("Path", "/x"), true)},
        {"key below a file", blocked.createKey(Root::CurrentConfig, "System")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rc, kAccessDenied) << c.label;
    }
    // The refused writes leave the machine hive byte for byte as it was, and the refused set
    // stores nothing.
    EXPECT_EQ(test::readBytes(where().machine), before);
    EXPECT_FALSE(
        reg.queryValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "MinTransFileSize").has_value());
    EXPECT_FALSE(blocked.keyExists(Root::CurrentUser, kSettings));
    // A write refused for lack of access is not reported as a diagnostic.
    EXPECT_TRUE(diag.lines.empty()) << diag.lines.front();
}

// Readers take a hive over 64 MiB for an empty one, so a change that would make one is
// refused and the hive keeps what it held (an import goes through the same change).
TEST_F(HiveRegistryTest, AChangeThatWouldMakeTheHiveTooBigToReadIsRefused) {
    ASSERT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Path", "/spool/"), true), kSuccess);
    const std::string before = test::readBytes(where().user);
    DiagCapture diag;
    // 64 << 20 is 67108864 bytes, 64 MiB of value data alone, so the hive with its header and
    // other text would pass the limit.
    EXPECT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Huge", std::string(64 << 20, 'x')), true),
              kInvalidData);
    EXPECT_EQ(test::readBytes(where().user), before);
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, kSettings, "Path")->asText(), "/spool/");
    ASSERT_FALSE(diag.lines.empty());
    // The refusal is reported as a diagnostic that names the limit.
    EXPECT_NE(diag.lines[0].find("would grow beyond 64 MiB"), std::string::npos) << diag.lines[0];
}

TEST_F(HiveRegistryTest, MissingUnreadableAndDamagedHivesNeverFail) {
    EXPECT_FALSE(reg.queryValue(Root::CurrentUser, kSettings, "Path").has_value());
    EXPECT_TRUE(reg.enumValues(Root::CurrentUser, kSettings).empty());
    // A folder at the config hive's path reads as an empty hive.
    std::filesystem::create_directories(where().config);  // a folder where the file should be
    EXPECT_TRUE(reg.enumSubKeys(Root::CurrentConfig, "").empty());

    std::filesystem::create_directories(dir / "home/.config/quorvex");
    // In this hive the fifth line holds a bad DWORD, the sixth bytes that are no .reg line, the
    // seventh a section for another root; the last hex line ends in a continuation with nothing
    // after it.
    test::writeBytes(where().user,
                     "Windows Registry Editor Version 5.00\n\n"
                     "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\QVD\\Settings]\n"
                     "\"Path\"=\"/spool\"\n"
                     "\"Debug\"=dword:zz\n"
                     "\x01\x02 binary junk\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Stray]\n"
                     "\"Stray\"=\"1\"\n"
                     "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\QVD\\Viewer]\n"
                     "\"Zoom\"=\"150\"\n"
                     "\"Cut\"=hex:01,02,\\");
    DiagCapture diag;
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, kSettings, "Path")->asText(), "/spool");
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, "Software\\VB and VBA Program Settings\\QVD\\Viewer", "Zoom")
                  ->asText(),
              "150");
    // The unfinished continuation still yields the two bytes read before it.
    EXPECT_EQ(
        reg.queryValue(Root::CurrentUser, "Software\\VB and VBA Program Settings\\QVD\\Viewer", "Cut")->data,
        (std::vector<uint8_t>{1, 2}));
    const std::string user = where().user;
    // Three queries read the hive three times, yet each damaged line is reported once; the stray
    // value below the foreign section adds no report of its own.
    ASSERT_EQ(diag.lines.size(), 3u);  // each reported once, though the hive was read three times
    // rfind from position 0 checks that the line starts with the hive path, a colon and the line
    // number in the hive.
    EXPECT_EQ(diag.lines[0].rfind(user + ":5:", 0), 0u) << diag.lines[0];
    EXPECT_EQ(diag.lines[1].rfind(user + ":6:", 0), 0u) << diag.lines[1];
    EXPECT_EQ(diag.lines[2].rfind(user + ":7:", 0), 0u) << diag.lines[2];

    // A write keeps every value that could be read.
    ASSERT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Debug", "1"), true), kSuccess);
    // Settings now holds Path and the new Debug, the bad Debug line being gone; the Viewer key
    // keeps Zoom and Cut.
    EXPECT_EQ(reg.enumValues(Root::CurrentUser, kSettings).size(), 2u);
    EXPECT_EQ(reg.enumValues(Root::CurrentUser, "Software\\VB and VBA Program Settings\\QVD\\Viewer").size(),
              2u);
}

// Each child process writes its own 200 values, one write at a time, while the parent
// keeps reading: no write is lost and no read ever sees a partial file.
TEST(HiveRegistryConcurrencyTest, TwoWriterProcessesLoseNothing) {
    // Each writer stores 200 values, A0 to A199 and B0 to B199, 400 in all.
    constexpr int kPerWriter = 200;
    // In memory when the machine has it: the locking is under test here, not the disk's syncs.
    const bool shm = ::access("/dev/shm", W_OK) == 0;
    // The temporary folder goes to /dev/shm when it is writable, otherwise to the system temporary
    // folder.
    const TempDir fast(shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path());
    const HiveLocations locations{fast / "user.reg", fast / "machine.reg", fast / "config.reg"};
    HiveRegistry reg(locations);
    std::vector<pid_t> children;
    for (char writer : {'A', 'B'}) {
        // Each child builds its own HiveRegistry after the fork, so the writers share only the
        // files and their lock.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HiveRegistry mine(locations);
            // The child ends through _exit, which skips the exit handlers it inherited from the
            // parent's test process.
            int failures = 0;
            for (int i = 0; i < kPerWriter; ++i) {
                const std::string name = std::string(1, writer) + std::to_string(i);
                // Counts each setValue that does not succeed; the child exits with 0 only if every
                // one did.
                failures +=
                    mine.setValue(Root::CurrentUser, kSettings, Value::dword(name, i), true) != kSuccess;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    DiagCapture diag;
    size_t seen = 0;
    bool shrank = false;
    std::vector<int> statuses(children.size(), -1);
    // Polls until both children are reaped, reading the value count each pass; a count below the
    // one seen before marks a read of a partial or older file.
    for (bool running = true; running;) {
        const size_t now = reg.enumValues(Root::CurrentUser, kSettings).size();
        shrank = shrank || now < seen;
        seen = now;
        running = false;
        for (size_t i = 0; i < children.size(); ++i) {
            // waitpid with WNOHANG returns 0 while the child still runs; the status is set back to
            // -1 so it keeps marking the child as not yet reaped.
            if (statuses[i] == -1 && ::waitpid(children[i], &statuses[i], WNOHANG) == 0) {
                statuses[i] = -1;
                running = true;
            }
        }
        ::usleep(2000);  // leave the writers most of the two cores
    }
    for (int status : statuses) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
    }
    EXPECT_FALSE(shrank);
    EXPECT_TRUE(diag.lines.empty()) << diag.lines.front();
    const auto values = reg.enumValues(Root::CurrentUser, kSettings);
    // All 400 writes must survive, each with the number its writer stored under that name.
    ASSERT_EQ(values.size(), 2u * kPerWriter);
    for (char writer : {'A', 'B'}) {
        for (int i = 0; i < kPerWriter; ++i) {
            const auto v =
                reg.queryValue(Root::CurrentUser, kSettings, std::string(1, writer) + std::to_string(i));
            ASSERT_TRUE(v.has_value()) << writer << i;
            EXPECT_EQ(v->asDword(), static_cast<uint32_t>(i));
        }
    }
}

TEST_F(HiveRegistryTest, ImportMergesAFileIntoEachHiveItNames) {
    // Gone, Stay and Software\Old\Deep exist beforehand, so both what the import removes and what
    // it leaves can be seen.
    ASSERT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Gone", "x"), true), kSuccess);
    ASSERT_EQ(reg.setValue(Root::CurrentUser, kSettings, Value::text("Stay", "y"), true), kSuccess);
    ASSERT_EQ(reg.createKey(Root::CurrentUser, "Software\\Old\\Deep"), kSuccess);

    // Reads the UTF-16LE version-5 fixture into a RegFile that import then applies to the hives it
    // names.
    const RegFile file =
        parseRegFile(test::readBytes(QV_REGISTRY_FIXTURES "/regedit5_utf16le.reg"), "fixture", true, {});
    ASSERT_EQ(reg.import(file), kSuccess);
    // The checks below show the import removed Gone and Software\Old, added the default value and
    // maxpacketsize, and wrote .pdf under the classes view, while Stay, which it does not name, is
    // kept.
    EXPECT_FALSE(reg.queryValue(Root::CurrentUser, kSettings, "Gone").has_value());
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, kSettings, "Stay")->asText(), "y");
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, kSettings, "")->asText(), "Défaut €");
    EXPECT_EQ(reg.queryValue(Root::CurrentUser, kSettings, "maxpacketsize")->asDword(), 2048u);
    EXPECT_FALSE(reg.keyExists(Root::CurrentUser, "Software\\Old"));
    EXPECT_EQ(reg.queryValue(Root::ClassesRoot, ".pdf", "")->asText(), "QVDoc");
    // A hive the file does not name is not created: the config hive stays absent.
    EXPECT_FALSE(std::filesystem::exists(where().config));
}

TEST(HiveLocationsTest, FollowTheEnvironment) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* sys;
        const char* user;
        const char* machine;
    };
    // Each row gives XDG_CONFIG_HOME, QUORVEX_SYSCONFDIR and the expected user and machine hive;
    // an empty or relative XDG_CONFIG_HOME falls back to HOME/.config, and an empty or unset
    // QUORVEX_SYSCONFDIR to /etc/quorvex.
    const std::vector<Case> cases = {
        {"/x/cfg", "/x/etc", "/x/cfg/quorvex/user.reg", "/x/etc/machine.reg"},
        {nullptr, nullptr, "/home/u/.config/quorvex/user.reg", "/etc/quorvex/machine.reg"},
        {"", "", "/home/u/.config/quorvex/user.reg", "/etc/quorvex/machine.reg"},
        {"relative/cfg", nullptr, "/home/u/.config/quorvex/user.reg", "/etc/quorvex/machine.reg"},
    };
    // HOME is set to /home/u for the rows and put back after them.
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", "/home/u", 1);
    for (const auto& c : cases) {
        c.xdg != nullptr ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.sys != nullptr ? ::setenv("QUORVEX_SYSCONFDIR", c.sys, 1) : ::unsetenv("QUORVEX_SYSCONFDIR");
        const HiveLocations where = HiveLocations::fromEnvironment();
        EXPECT_EQ(where.user, c.user);
        EXPECT_EQ(where.machine, c.machine);
        // The config hive is expected beside the machine hive in every row.
        EXPECT_EQ(where.config, std::filesystem::path(c.machine).replace_filename("config.reg").string());
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("QUORVEX_SYSCONFDIR");
}

TEST(RootNameTest, ReadsLongAndShortNames) {
    EXPECT_EQ(parseRootName("HKEY_CURRENT_USER"), Root::CurrentUser);
    EXPECT_EQ(parseRootName("hkcu"), Root::CurrentUser);
    EXPECT_EQ(parseRootName("HKLM"), Root::LocalMachine);
    EXPECT_EQ(parseRootName("HKEY_CURRENT_CONFIG"), Root::CurrentConfig);
    EXPECT_EQ(parseRootName("HKCR"), Root::ClassesRoot);
    // HKEY_USERS is not one of the roots parseRootName accepts.
    EXPECT_FALSE(parseRootName("HKEY_USERS").has_value());
    EXPECT_STREQ(rootName(Root::ClassesRoot), "HKEY_CLASSES_ROOT");
}

// A FIFO (or a device) in a hive's place reads as an empty hive at once and is never
// written through; the reader is a child process under an alarm, so a read that
// hangs fails the test instead of hanging it.
TEST_F(HiveRegistryTest, AFifoInPlaceOfAHiveNeverHangs) {
    std::filesystem::create_directories(dir / "home/.config/quorvex");
    std::filesystem::create_directories(dir / "etc");
    // Both the user and the machine hive are FIFOs with no writer, where a plain open for reading
    // would wait.
    ASSERT_EQ(::mkfifo(where().user.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(where().machine.c_str(), 0600), 0);
    const pid_t child = ::fork();
    // The child has 10 seconds: if it hangs, SIGALRM ends it and WIFEXITED below is false.
    if (child == 0) {
        ::alarm(10);
        HiveRegistry fresh{where()};
        // Both reads must show an empty hive, and the write must be refused.
        const bool empty = !fresh.keyExists(Root::CurrentUser, kSettings) &&
                           !fresh.queryValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "InstallPath");
        const bool refused =
            fresh.setValue(Root::CurrentUser, kSettings, Value::text("Debug", "1"), true) != kSuccess;
        ::_exit(empty && refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the reader hung on the FIFO (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    // lstat does not follow the path, so the FIFO itself is checked to still be there.
    ASSERT_EQ(::lstat(where().user.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

// A lock file that other users can open (as older versions made it) cannot keep our
// writes out: a second process holds its lock for good, and the write still goes
// through, on a private lock file of its own. As root, the holder is another user.
TEST_F(HiveRegistryTest, ALockFileAnotherUserHoldsDoesNotBlockWrites) {
    std::filesystem::create_directories(dir / "etc");
    ::chmod(dir.path().c_str(), 0755);  // the other user must reach the lock file
    ::chmod((dir / "etc").c_str(), 0755);
    const std::string lockPath = where().machine + ".lock";
    // O_EXCL fails the test if a lock file already exists; fchmod then sets 0644 whatever the
    // umask allowed.
    const int made = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(made, 0);
    ::fchmod(made, 0644);
    ::close(made);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // Run as root, the holder switches to another group and user before opening the lock, so
        // the lock belongs to a different user; exit codes 2 and 3 tell the two setup failures
        // apart.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const int fd = ::open(lockPath.c_str(), O_RDONLY);  // reading is all it takes to hold a lock
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(3);
        // One byte through the pipe tells the parent the lock is taken; pause then keeps it held
        // until the parent kills the holder.
        char one = 1;
        (void)!::write(ready[1], &one, 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    char one = 0;
    // The parent blocks until the holder reports the lock taken, and only then tries the write; rc
    // is -1 when no report came.
    const bool held = ::read(ready[0], &one, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    const long rc = held ? reg.setValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                                        Value::text("InstallPath", "/opt/quorvex"), true)
                         : -1;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(held) << "the holder could not take the lock";
    EXPECT_EQ(rc, kSuccess);
    EXPECT_EQ(reg.queryValue(Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "InstallPath")->asText(),
              "/opt/quorvex");
    struct stat st {};
    ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
    // After the write the lock file has owner-only permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the lock file is private now";
}

}  // namespace
}  // namespace qv::reg
