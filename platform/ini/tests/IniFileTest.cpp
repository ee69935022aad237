/*
 * Runs the profile-file functions end to end on real files, each test in a fresh temporary folder.
 * The tests cover reads of a hand-edited fixture, writes that must keep its layout, refused names
 * and values, places that cannot be written, file modes, concurrent writers in forked processes, a
 * writer killed mid-edit, and the number parser. A test writes its input with put, calls the
 * functions under test, and compares the resulting bytes with get. Diagnostics go to a sink that
 * collects them in diag_, so a test can count the reports a call made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/diag/Diag.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniNumber.h"

namespace {

namespace ini = qv::ini;

// A module.ini-like file with the things a hand-edited profile file holds.
const char* const kFixture =
    "; written by hand\r\n"
    "[General]\r\n"
    "Name = Alpha  \r\n"
    "name=Second\r\n"
    "Quoted = \"  spaced  \"\r\n"
    "OneQuote = \"half\r\n"
    "Empty =\r\n"
    "Bare line without equals\r\n"
    "\r\n"
    "[general]\r\n"
    "Name=FromDuplicateSection\r\n"
    "Only=InDuplicate\r\n"
    "[ Spaced Section ]\r\n"
    "Key=1\r\n"
    "[Broken\r\n"
    "Hidden=1\r\n"
    "[Tail]\r\n"
    "# comment=not a key\r\n"
    "k=v\r\n";

class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv-ini-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/module.ini";
        // Each diagnostic line is copied into diag_, so the refusal tests can expect exactly one
        // report per refused call.
        qv::diag::setSink([this](std::string_view line) { diag_.emplace_back(line); });
    }
    void TearDown() override {
        // The sink is reset before the folder goes, because the lambda holds this fixture's
        // pointer and a later report would otherwise write into a destroyed vector.
        qv::diag::setSink({});
        std::filesystem::remove_all(dir_);
    }
    // Binary mode writes "\r\n", a BOM and a missing final line ending exactly as given; an empty
    // path means the fixture's module.ini.
    void put(const std::string& text, const std::string& path = {}) {
        std::ofstream(path.empty() ? path_ : path, std::ios::binary) << text;
    }
    std::string get(const std::string& path = {}) {
        std::ifstream in(path.empty() ? path_ : path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
    std::string path_;
    std::vector<std::string> diag_;
};

TEST_F(IniFileTest, ReadsWithProfileSemantics) {
    put(kFixture);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"General", "Name", "Alpha"},         // trimmed, first match wins
        {"GENERAL", "NAME", "Alpha"},         // case-insensitive
        {"  General ", " Name", "Alpha"},     // names trimmed
        {"General", "Quoted", "  spaced  "},  // one pair of quotes removed, inside kept
        {"General", "OneQuote", "\"half"},    // an unmatched quote stays
        {"General", "Empty", ""},             // present but empty: not the default
        {"General", "Missing", "dflt"},       // default, trailing blanks removed
        {"General", "Only", "dflt"},          // the duplicate section is never read
        {"General", "Bare line without equals", "dflt"},
        {"Spaced Section", "key", "1"},
        {"Broken", "Hidden", "dflt"},   // below a broken header: no section
        {"Tail", "# comment", "dflt"},  // comments are not keys
        {"Tail", "K", "v"},
        {"Nowhere", "k", "dflt"},
    };
    for (const Case& c : cases) {
        // The default has two trailing blanks, so every case that expects "dflt" also checks that
        // readString strips them.
        EXPECT_EQ(ini::readString(path_, c.section, c.key, "dflt  "), c.expected)
            << c.section << "/" << c.key;
    }
    // The broken header is reported, once per read, with its line number.
    diag_.clear();
    ini::readString(path_, "Tail", "k", "");
    ASSERT_EQ(diag_.size(), 1u);
    EXPECT_NE(diag_[0].find("line 15"), std::string::npos) << diag_[0];
    EXPECT_NE(diag_[0].find("[Broken"), std::string::npos) << diag_[0];
}

TEST_F(IniFileTest, ReadsSectionsAndSectionNames) {
    put(kFixture);
    const std::vector<ini::Entry> general{{"Name", "Alpha"},
                                          {"name", "Second"},
                                          {"Quoted", "  spaced  "},
                                          {"OneQuote", "\"half"},
                                          {"Empty", ""}};
    // Only the first matching section is read: "Name" and "name" both appear with their own
    // spelling, while the bare line, the blank line and the duplicate [general] give no entries.
    EXPECT_EQ(ini::readSection(path_, "general"), general);
    EXPECT_EQ(ini::readSection(path_, "Tail"), (std::vector<ini::Entry>{{"k", "v"}}));
    EXPECT_TRUE(ini::readSection(path_, "Broken").empty());
    // "[general]" adds no second name, "[ Spaced Section ]" comes back trimmed, and "[Broken" is
    // not a section, so three names remain.
    EXPECT_EQ(ini::sectionNames(path_), (std::vector<std::string>{"General", "Spaced Section", "Tail"}));
}

TEST_F(IniFileTest, WritesKeepLayoutCommentsAndOrder) {
    put(kFixture);
    EXPECT_TRUE(
        ini::writeString(path_, "GENERAL", "NAME", std::string_view("Beta")));  // first match, spelling kept
    EXPECT_TRUE(
        ini::writeString(path_, "General", "Added", std::string_view("new")));  // before the blank line
    EXPECT_TRUE(ini::writeString(path_, "Tail", "k2", std::string_view(" D:/Spool/")));
    EXPECT_TRUE(
        ini::writeString(path_, "Broken", "Hidden", std::string_view("2")));  // a real section is added
    EXPECT_TRUE(ini::writeString(path_, "Spaced Section", "Key", std::nullopt));
    EXPECT_TRUE(ini::writeString(path_, "general", "missing", std::nullopt));  // nothing to delete
    // "Name = Beta" keeps the spacing around "=" and drops the old trailing blanks. "Added" goes
    // in after the bare line but before the blank one. "[Broken" still cannot be found as a
    // section, so a new [Broken] is appended after a blank line, and the old "Hidden=1" stays
    // where it was.
    EXPECT_EQ(get(),
              "; written by hand\r\n"
              "[General]\r\n"
              "Name = Beta\r\n"
              "name=Second\r\n"
              "Quoted = \"  spaced  \"\r\n"
              "OneQuote = \"half\r\n"
              "Empty =\r\n"
              "Bare line without equals\r\n"
              "Added=new\r\n"
              "\r\n"
              "[general]\r\n"
              "Name=FromDuplicateSection\r\n"
              "Only=InDuplicate\r\n"
              "[ Spaced Section ]\r\n"
              "[Broken\r\n"
              "Hidden=1\r\n"
              "[Tail]\r\n"
              "# comment=not a key\r\n"
              "k=v\r\n"
              "k2= D:/Spool/\r\n"
              "\r\n"
              "[Broken]\r\n"
              "Hidden=2\r\n");
    // The value was written with its leading blank after "="; the read trims it back to
    // "D:/Spool/".
    EXPECT_EQ(ini::readString(path_, "Tail", "k2", ""), "D:/Spool/");
    EXPECT_EQ(ini::readString(path_, "Broken", "Hidden", ""), "2");
}

TEST_F(IniFileTest, DeletesEveryCopyOfAKeyOrSection) {
    put(kFixture);
    // Deleting must not let a duplicate surface as the value afterwards.
    EXPECT_TRUE(ini::writeString(path_, "General", "name", std::nullopt));
    // Both "Name" and "name" go from the first section; had only the first copy been removed,
    // "Second" would be read here.
    EXPECT_EQ(ini::readString(path_, "General", "Name", "gone"), "gone");
    EXPECT_TRUE(ini::deleteSection(path_, "GENERAL"));
    EXPECT_EQ(ini::readString(path_, "General", "Only", "gone"), "gone");
    EXPECT_EQ(ini::sectionNames(path_), (std::vector<std::string>{"Spaced Section", "Tail"}));
    // The blank line before "[general]" belonged to the first section's range, so the comment line
    // is now directly followed by the next surviving header.
    EXPECT_EQ(get().rfind("; written by hand\r\n[ Spaced Section ]\r\nKey=1\r\n[Broken\r\n", 0), 0u) << get();
    // Deleting a section that is not there still counts as success; the file is left as it was.
    EXPECT_TRUE(ini::deleteSection(path_, "no such section"));
}

TEST_F(IniFileTest, LineEndingsBomAndMissingFile) {
    struct Case {
        const char* before;  // nullptr: no file
        const char* after;
    };
    // A new or empty file gets CRLF; an existing file's LF is reused. A last line without an
    // ending gets one before the new key. "[s]" and "K" match "S" and "k" after a BOM. A new
    // section follows an existing one after a blank line.
    const Case cases[] = {
        {nullptr, "[S]\r\nk=1\r\n"},                                       // a new file gets CRLF
        {"[S]\nold=0\n", "[S]\nold=0\nk=1\n"},                             // LF stays LF
        {"[S]\nold=0", "[S]\nold=0\nk=1\n"},                               // last line without an ending
        {"\xEF\xBB\xBF[s]\r\nK = 0\r\n", "\xEF\xBB\xBF[s]\r\nK = 1\r\n"},  // BOM kept, key found after it
        {"[Other]\n", "[Other]\n\n[S]\nk=1\n"},
        {"", "[S]\r\nk=1\r\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path_);
        if (c.before) {
            put(c.before);
        }
        // Only the BOM case holds "K = 0", which also shows that the BOM does not hide the first
        // header.
        EXPECT_EQ(ini::readString(path_, "S", "k", "none"),
                  c.before && std::string(c.before).find("K = 0") != std::string::npos ? "0" : "none");
        EXPECT_TRUE(ini::writeString(path_, "S", "k", std::string_view("1")));
        EXPECT_EQ(get(), c.after) << (c.before ? c.before : "(no file)");
    }
    // A missing file reads as empty and deleting from it creates nothing.
    const std::string missing = dir_ + "/absent.ini";
    EXPECT_EQ(ini::readString(missing, "S", "k", "d"), "d");
    EXPECT_TRUE(ini::readSection(missing, "S").empty());
    EXPECT_TRUE(ini::sectionNames(missing).empty());
    // The delete finds nothing to change, so no replacement file is written and the lock file is
    // removed again; nothing is created.
    EXPECT_TRUE(ini::writeString(missing, "S", "k", std::nullopt));
    EXPECT_TRUE(ini::deleteSection(missing, "S"));
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A missing file is not an error, so none of these calls reports anything.
    EXPECT_TRUE(diag_.empty());
}

TEST_F(IniFileTest, RefusesInputThatWouldChangeTheStructure) {
    put("[S]\r\nk=1\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::string_view value;
    };
    const Case cases[] = {
        {"S", "k", std::string_view("1\r\n[Evil]\r\nx=1")},
        {"S", "k", std::string_view("a\0b", 3)},
        {"S\n[Evil]", "k", "1"},
        {"S]", "k", "1"},
        {"S", "a=b", "1"},
        {"S", "", "1"},
        {"S", "  ", "1"},
        {"S", "[x", "1"},
        {"S", ";x", "1"},
    };
    for (const Case& c : cases) {
        diag_.clear();
        EXPECT_FALSE(ini::writeString(path_, c.section, c.key, c.value)) << c.section << "/" << c.key;
        EXPECT_EQ(diag_.size(), 1u);
    }
    EXPECT_FALSE(ini::deleteSection(path_, "S\r\n"));
    EXPECT_EQ(get(), "[S]\r\nk=1\r\n");
}

TEST_F(IniFileTest, UnwritablePlacesFailWithoutDamage) {
    put("[S]\nk=1\n");
    // A path below a regular file fails with ENOTDIR, which root's rights cannot get round, unlike
    // a plain permission error.
    const std::string belowFile = path_ + "/inner.ini";  // ENOTDIR, also for root
    EXPECT_FALSE(ini::writeString(belowFile, "S", "k", std::string_view("2")));
    EXPECT_EQ(ini::readString(belowFile, "S", "k", "d"), "d");
    EXPECT_FALSE(ini::writeString(dir_, "S", "k", std::string_view("2")));  // a folder, not a file
    EXPECT_EQ(ini::readString(dir_, "S", "k", "d"), "d");
    EXPECT_FALSE(ini::writeString("", "S", "k", std::string_view("2")));
    // The reader's non-blocking open keeps the FIFO from hanging it, and the regular-file check
    // makes both the read and the edit fail without replacing the FIFO.
    const std::string fifo = dir_ + "/fifo.ini";  // must not hang a reader or be replaced
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ini::readString(fifo, "S", "k", "d"), "d");
    EXPECT_FALSE(ini::writeString(fifo, "S", "k", std::string_view("2")));
    std::filesystem::remove(fifo);
    EXPECT_FALSE(diag_.empty());
    EXPECT_EQ(get(), "[S]\nk=1\n");
    // No temporary file and no lock file is left behind by the failed or the successful writes.
    EXPECT_TRUE(ini::writeString(path_, "S", "k", std::string_view("3")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Listing the folder shows that no ".<name>.<pid>.<n>" temporary and no ".lock" survive a
    // successful write.
    EXPECT_EQ(names, std::vector<std::string>{"module.ini"});
    // The refused write to dir_ locked dir_ + ".lock", which lies outside the test folder and
    // would survive remove_all, so it is checked here.
    EXPECT_FALSE(std::filesystem::exists(dir_ + ".lock"));
}

TEST_F(IniFileTest, KeepsTheFileModeAndHonoursTheUmaskForNewFiles) {
    put("[S]\nk=1\n");
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    ASSERT_TRUE(ini::writeString(path_, "S", "k", std::string_view("2")));
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The temporary gets the old file's mode with fchmod before the rename, so 0640 survives.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file is created with 0666 less the umask: 0666 & ~027 gives 0640.
    const mode_t old = umask(027);
    const std::string fresh = dir_ + "/fresh.ini";
    ASSERT_TRUE(ini::writeString(fresh, "S", "k", std::string_view("1")));
    umask(old);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, ConcurrentWritersFromThreeProcessesLoseNoWrite) {
    put("; shared\n[Jobs]\n");
    constexpr int kWrites = 60;
    constexpr int kWriters = 3;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                const std::string key = "w" + std::to_string(writer) + "_" + std::to_string(i);
                // Every writer uses keys of its own, so a lost read-modify-write shows up as a
                // missing key rather than a changed value.
                ok = ini::writeString(path_, "Jobs", key, std::string_view(key)) && ok;
            }
            // _exit ends the child at once, without running the fixture's TearDown, which would
            // delete the folder the other processes still use.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Meanwhile a reader always sees a whole file.
    for (int i = 0; i < 50; ++i) {
        // Each rename swaps in a whole file, so a concurrent reader always finds the Jobs section.
        EXPECT_EQ(ini::sectionNames(path_), std::vector<std::string>{"Jobs"});
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto entries = ini::readSection(path_, "Jobs");
    // 3 writers × 60 writes each gives 180 entries, one for each key.
    EXPECT_EQ(entries.size(), std::size_t{kWriters} * kWrites);
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string key = "w" + std::to_string(writer) + "_" + std::to_string(i);
            EXPECT_EQ(ini::readString(path_, "Jobs", key, "lost"), key);
        }
    }
    // "; shared\n" (9 bytes) plus "[Jobs]\n" (7 bytes) gives 16, so the comment and header written
    // by put come first, unchanged.
    EXPECT_EQ(get().substr(0, 16), "; shared\n[Jobs]\n");
    // The lock file lives only while an edit runs.
    EXPECT_FALSE(std::filesystem::exists(path_ + ".lock"));
}

// A process killed in the middle of an edit leaves its lock file behind; the next
// edit is not held up by it and removes it.
TEST_F(IniFileTest, LockFileOfAKilledWriterNeitherBlocksNorStays) {
    put("[Jobs]\n");
    bool caught = false;
    // The lock file may vanish between the exists check and the kill, because each edit removes
    // it; the loop retries until a kill lands inside an edit.
    for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i) {
                ini::writeString(path_, "Jobs", "busy", std::to_string(i));
            }
        }
        // Killed while an edit runs: its lock file is there.
        while (!std::filesystem::exists(path_ + ".lock")) {
            ::usleep(100);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The lock file counts as left only if it is still there after the child has been reaped.
        caught = std::filesystem::exists(path_ + ".lock");
    }
    ASSERT_TRUE(caught) << "the writer was never killed inside an edit";
    // The dead child's flock ended with the process, so this write takes the lock, sees the left
    // lock file as stale and removes the child's temporaries.
    EXPECT_TRUE(ini::writeString(path_, "Jobs", "after", "1"));
    EXPECT_EQ(ini::readString(path_, "Jobs", "after", ""), "1");
    EXPECT_FALSE(std::filesystem::exists(path_ + ".lock"));
    // Only the file itself is left: no lock, no temporary file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"module.ini"});
}

}  // namespace

// Numbers from settings files never throw: too many digits saturate, so a field
// can clamp them, and anything else is no number.
TEST(IniNumber, ParsesSaturatesAndRefuses) {
    // Hex, inner blanks, a second sign and any byte outside '0'..'9' are no number; overlong
    // digits saturate rather than fail.
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    struct Case {
        const char* text;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"42", 42},
        {" +7\t", 7},
        {"-12", -12},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", kMin},
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {"184467440737095516160000", kMax},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"12abc", std::nullopt},
        {"\xef\xbc\x91", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::ini::parseWholeNumber(c.text), c.expected) << '"' << c.text << '"';
    }
    // The saturated kMax is clamped to 32767 and kMin to -32768; text that is no number stays
    // nullopt and is not clamped.
    EXPECT_EQ(qv::ini::parseClamped("99999999999999999999", -32768, 32767), 32767);
    EXPECT_EQ(qv::ini::parseClamped("-99999999999999999999", -32768, 32767), -32768);
    EXPECT_EQ(qv::ini::parseClamped("12", -32768, 32767), 12);
    EXPECT_EQ(qv::ini::parseClamped("x", -32768, 32767), std::nullopt);
}
