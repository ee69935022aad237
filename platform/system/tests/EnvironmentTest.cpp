/*
 * Tests environment lookup, the folders derived from environment variables, and the private-folder
 * helpers, using the real process environment and a scratch folder. Tests that call setenv hold an
 * EnvironmentGuard for their whole body. The expectations set the rules: getEnv matches names
 * without regard to case but prefers an exact match, derived folders end in '/', and
 * ensurePrivateFolder, makeFolders and isOwnFolder produce or accept only folders of this user
 * that others cannot write in, refusing links and files.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "platform/system/Environment.h"

namespace {

using qv::test::EnvironmentGuard;

// lstat reports a link's own mode rather than its target's; 07777 keeps the permission bits plus
// setuid, setgid and sticky; a missing path gives 0, which never equals the modes expected.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(Environment, GetEnvIgnoresCaseAndExactCaseWins) {
    EnvironmentGuard guard;
    // Every case variant is cleared first so that a leftover variable of any case cannot decide
    // the first expectation.
    EnvironmentGuard::removeAnyCase({"QvProbe"});
    EXPECT_FALSE(qv::sys::getEnv("QVPROBE").has_value());
    setenv("QvProbe", "mixed", 1);
    EXPECT_EQ(qv::sys::getEnv("QVPROBE"), "mixed");
    EXPECT_EQ(qv::sys::getEnv("qvprobe"), "mixed");
    setenv("QVPROBE", "upper", 1);
    // Once both "QvProbe" and "QVPROBE" exist, an exact-case name wins: "QVPROBE" reads "upper"
    // while "QvProbe" still reads "mixed".
    EXPECT_EQ(qv::sys::getEnv("QVPROBE"), "upper");
    EXPECT_EQ(qv::sys::getEnv("QvProbe"), "mixed");
    setenv("QvEmpty", "", 1);
    EXPECT_EQ(qv::sys::getEnv("qvEMPTY"), "");  // set but empty is still set
    EXPECT_FALSE(qv::sys::getEnv("").has_value());
    // A name that is only a prefix of a set variable does not match.
    EXPECT_FALSE(qv::sys::getEnv("QvProb").has_value());
}

TEST(Environment, FoldersFollowTheVariables) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> vars;
        std::string temp;
        std::string runtime;
        std::string spool;
    };
    const std::string uid = std::to_string(geteuid());
    // Case 0: lowercase "temp" wins over TMPDIR and XDG_RUNTIME_DIR is used as is. Case 1: a
    // trailing slash is not doubled, and without XDG_RUNTIME_DIR the runtime folder is a per-uid
    // subfolder of the temporary one. Case 2: relative values of "Temp" and XDG_DATA_HOME are
    // ignored, falling back to TMPDIR and HOME. Case 3: an empty "temp" counts as unset and the
    // runtime folder becomes the temporary one. Cases 4 and 5 fall back to the cache folder.
    const std::vector<Case> cases = {
        {{{"temp", "/t/lower"}, {"TMPDIR", "/t/b"}, {"XDG_RUNTIME_DIR", "/run/user/7"}, {"HOME", "/h"}},
         "/t/lower/",
         "/run/user/7/",
         "/h/.local/share/quorvex/spool/"},
        {{{"TEMP", "/t/c/"}, {"XDG_DATA_HOME", "/d"}},
         "/t/c/",
         "/t/c/quorvex-runtime-" + uid + "/",
         "/d/quorvex/spool/"},
        {{{"Temp", "relative/tmp"}, {"TMPDIR", "/t/b"}, {"XDG_DATA_HOME", "data"}, {"HOME", "/h/"}},
         "/t/b/",
         "/t/b/quorvex-runtime-" + uid + "/",
         "/h/.local/share/quorvex/spool/"},
        {{{"temp", ""}, {"XDG_RUNTIME_DIR", "/run/user/7/"}, {"HOME", "/h"}},
         "/run/user/7/",
         "/run/user/7/",
         "/h/.local/share/quorvex/spool/"},
        // No temporary folder named: the user's own cache, never the shared /tmp.
        {{{"HOME", "/h"}},
         "/h/.cache/quorvex/tmp/",
         "/h/.cache/quorvex/tmp/quorvex-runtime-" + uid + "/",
         "/h/.local/share/quorvex/spool/"},
        {{{"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}},
         "/c/quorvex/tmp/",
         "/c/quorvex/tmp/quorvex-runtime-" + uid + "/",
         "/h/.local/share/quorvex/spool/"},
    };
    EnvironmentGuard guard;
    for (size_t i = 0; i < cases.size(); ++i) {
        // All six names are cleared in every case before setting, so one case's variables never
        // leak into the next.
        EnvironmentGuard::removeAnyCase(
            {"temp", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"});
        for (const auto& [name, value] : cases[i].vars) {
            setenv(name, value, 1);
        }
        EXPECT_EQ(qv::sys::tempFolder(), cases[i].temp) << "case " << i;
        EXPECT_EQ(qv::sys::runtimeFolder(), cases[i].runtime) << "case " << i;
        EXPECT_EQ(qv::sys::defaultSpoolFolder(), cases[i].spool) << "case " << i;
    }
}

TEST(Environment, SmallHelpers) {
    // An empty path stays empty rather than becoming "/".
    EXPECT_EQ(qv::sys::withTrailingSlash(""), "");
    EXPECT_EQ(qv::sys::withTrailingSlash("/a"), "/a/");
    EXPECT_EQ(qv::sys::withTrailingSlash("/a/"), "/a/");
    EnvironmentGuard guard;
    setenv("USER", "someone-else", 1);
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    // USER was overwritten above, so a match proves the name comes from the account of the
    // effective user id.
    EXPECT_EQ(qv::sys::userName(), account->pw_name);  // the account, not $USER
}

TEST(PrivateFolder, CreatesAndRepairsOnlyWhatIsTheUsers) {
    qv::test::ScratchFolder scratch;
    // Two parent folders are missing here and the trailing slash must be accepted; the parents are
    // made private too, as the check on "a" shows.
    const std::string created = scratch / "a/b/058111";
    std::string error;
    ASSERT_TRUE(qv::sys::ensurePrivateFolder(created + "/", &error)) << error;
    EXPECT_EQ(modeOf(created), 0700u);
    EXPECT_EQ(modeOf(scratch / "a"), 0700u);
    // An existing private folder is accepted again, this time without a trailing slash.
    EXPECT_TRUE(qv::sys::ensurePrivateFolder(created, &error)) << error;  // again: fine

    // Ours but open to others: made private.
    const std::string wide = scratch / "wide";
    ASSERT_EQ(mkdir(wide.c_str(), 0700), 0);
    // chmod after mkdir because the umask could strip bits from a mode given to mkdir.
    ASSERT_EQ(chmod(wide.c_str(), 0777), 0);
    EXPECT_TRUE(qv::sys::ensurePrivateFolder(wide, &error)) << error;
    EXPECT_EQ(modeOf(wide), 0700u);

    // A restrictive umask does not leave a folder the user cannot use.
    const mode_t old = umask(0277);
    EXPECT_TRUE(qv::sys::ensurePrivateFolder(scratch / "tight", &error)) << error;
    umask(old);
    EXPECT_EQ(modeOf(scratch / "tight"), 0700u);
}

TEST(PrivateFolder, RefusesLinksFilesAndOtherOwners) {
    qv::test::ScratchFolder scratch;
    const std::string target = scratch / "target";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(symlink(target.c_str(), (scratch / "link").c_str()), 0);
    ASSERT_EQ(symlink((scratch / "nowhere").c_str(), (scratch / "dangling").c_str()), 0);
    qv::test::writeFile(scratch / "file", "x");
    // "/" is owned by root, so it counts as another user's unless the test runs as root, in which
    // case a folder is handed to a different id.
    std::string other = "/";  // owned by root: another user unless we are root
    if (geteuid() == 0) {
        other = scratch / "other";
        ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
        ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    }
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {scratch / "link", "symbolic link"},
        {scratch / "link/", "symbolic link"},
        {scratch / "dangling", "symbolic link"},
        {scratch / "file", "not a folder"},
        {scratch / "file/inner", "cannot be created"},
        {other, "another user"},
        {"", "no folder"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(qv::sys::ensurePrivateFolder(c.path, &error)) << c.path;
        // Each case must fail and name its cause somewhere in the error text.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
    // Still 0755, so the link was not followed to make its target private.
    EXPECT_EQ(modeOf(target), 0755u);  // the link's target was not touched
    EXPECT_FALSE(std::filesystem::exists(scratch / "nowhere"));
}

TEST(PrivateFolder, MakeFolders) {
    qv::test::ScratchFolder scratch;
    // Intermediate folders come out 0700; an existing folder succeeds, while a file on the path or
    // an empty path fails.
    EXPECT_TRUE(qv::sys::makeFolders(scratch / "x/y/z/"));
    EXPECT_EQ(modeOf(scratch / "x/y"), 0700u);
    EXPECT_TRUE(qv::sys::makeFolders(scratch / "x/y"));
    qv::test::writeFile(scratch / "f", "");
    EXPECT_FALSE(qv::sys::makeFolders(scratch / "f"));
    EXPECT_FALSE(qv::sys::makeFolders(scratch / "f/g"));
    EXPECT_FALSE(qv::sys::makeFolders(""));
}

// A spool or passthrough folder is ours only when no other user can put files in it.
TEST(PrivateFolder, OwnFolderIsOneNoOtherUserCanWriteIn) {
    qv::test::ScratchFolder scratch;
    struct Case {
        const char* name;
        mode_t mode;  // 0: a plain file instead of a folder
        bool own;
        const char* reason;
    };
    // Only writing by others disqualifies: 0755 counts as own, and the sticky bit of 01777 does
    // not help.
    const Case cases[] = {
        {"private", 0700, true, ""},
        {"readable", 0755, true, ""},
        {"shared-tmp", 01777, false, "other users can write"},
        {"world", 0777, false, "other users can write"},
        {"file", 0, false, "not a folder"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch / c.name;
        if (c.mode == 0) {
            qv::test::writeFile(path, "x");
        } else {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        }
        std::string why;
        EXPECT_EQ(qv::sys::isOwnFolder(path, &why), c.own) << c.name;
        // An empty reason is found at position 0 in any text, so the own cases only check the
        // return value.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
    std::string why;
    EXPECT_FALSE(qv::sys::isOwnFolder(scratch / "missing", &why));
    if (geteuid() == 0) {
        const std::string other = scratch / "other";
        ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
        ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(qv::sys::isOwnFolder(other, &why));
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }
}

}  // namespace
