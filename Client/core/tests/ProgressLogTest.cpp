// The progress log: stamp, timestamps, folder choice, header, indentation, errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/SystemInformation.h"
#include "Client/core/UserMessages.h"
#include "CoreTestSupport.h"
#include "platform/clock/TestClock.h"

namespace qv {
namespace {

using test::crlfLines;
using test::readFile;
using test::ScopedEnv;
using test::TempDir;

// Width of a line's timestamp at zero offset: 19 characters of date and time plus the suffix "Z".
constexpr size_t kStampWidth = 20;  // "2026-12-05T22:22:00Z"

// The stamp is the two-digit year, month, day, hour, minute and second, followed by the clock
// tick's remainder by 100. For example, tick 1037 adds "37", tick 1005 adds just "5", and tick 100
// adds "0". The remainder is not padded, so the length varies.
TEST(StampNumber, DateTimeAndTickRemainder) {
    struct Case {
        LocalTime time;
        uint32_t tick;
        const char* text;
    } cases[] = {
        {{2026, 12, 5, 22, 22, 0}, 1037, "26120522220037"},
        {{2026, 12, 5, 22, 22, 0}, 1005, "2612052222005"},
        {{2026, 12, 5, 22, 22, 0}, 100, "2612052222000"},
        {{2031, 1, 2, 3, 4, 5}, 0xFFFFFFFFu, "3101020304051"},   // the tick read as -1
        {{2026, 7, 9, 8, 7, 6}, 0x80000000u, "26070908070648"},  // |-2^31| mod 100
    };
    for (const auto& c : cases) {
        TestClock clock(c.time, c.tick);
        EXPECT_EQ(StampText(clock), c.text);
        // StampNumber holds the same digits as a number. Values of up to 14 digits are exact in a
        // double, so the equality holds.
        EXPECT_EQ(StampNumber(clock), std::stod(c.text));
    }
}

// A zero offset gives "Z". Other offsets give a sign, hours without padding, a colon and two-digit
// minutes: 330 gives "+5:30" and -30 gives "-0:30". The daylight flag does not change the suffix
// in these cases.
TEST(LogTimestamp, TimeZoneSuffixFollowsTheOffsetInForce) {
    struct Case {
        int offset;
        bool daylight;
        const char* suffix;
    } cases[] = {
        {0, false, "Z"},        {330, false, "+5:30"},  {-120, true, "-2:00"}, {60, false, "+1:00"},
        {-300, false, "-5:00"}, {-210, false, "-3:30"}, {-30, false, "-0:30"}, {765, true, "+12:45"},
    };
    for (const auto& c : cases) {
        TestClock clock({2026, 3, 4, 5, 6, 7});
        clock.setUtcOffset(c.offset, c.daylight);
        ProgressLog log({&clock});
        EXPECT_EQ(log.TimeZoneSuffix(), c.suffix);
        // The log timestamp is date, "T", time, then the suffix.
        EXPECT_EQ(log.LogTimestamp(), std::string("2026-03-04T05:06:07") + c.suffix);
    }
}

// POSIX TZ gives offsets west of UTC as positive, so "IST-5:30" is five and a half hours east
// (suffix "+5:30") and "EST5" gives "-5:00". tzset makes the C library reread TZ after each
// change.
TEST(LogTimestamp, RealClockHonoursTz) {
    for (auto [tz, suffix] :
         {std::pair{"IST-5:30", "+5:30"}, std::pair{"UTC0", "Z"}, std::pair{"EST5", "-5:00"}}) {
        ScopedEnv env("TZ", tz);
        ::tzset();
        SystemClock clock;
        ProgressLog log({&clock});
        EXPECT_EQ(log.TimeZoneSuffix(), suffix) << tz;
    }
    ::tzset();
}

TEST(SystemInformation, LabelsAndPathBreaks) {
    sys::OsInformation info;
    info.caption = "Debian GNU/Linux 12 (bookworm)";
    info.csName = "thin01";
    // The third argument is the PATH value to print, which is split at its colons.
    std::string block = FormatSystemInformation(info, "/tmp/", "/usr/bin:/bin");
    auto lines = crlfLines(block);
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[0], "OS                         = Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(lines[3], " CS Name                    = thin01");
    EXPECT_EQ(lines[16], " TEMP folder                = /tmp/");
    EXPECT_EQ(lines[17], " PATH Variable              = /usr/bin:");
    // PATH is broken after each ":", which stays on the earlier line. Continuation lines are
    // indented 30 spaces, the column where values start.
    EXPECT_EQ(lines[18], std::string(30, ' ') + "/bin");
    for (size_t i = 1; i < 17; ++i) {
        EXPECT_EQ(lines[i].substr(0, 1), " ");
        // Every label line after the first starts with a space and puts " = " at column 27, so
        // values begin at column 30.
        EXPECT_EQ(lines[i].substr(27, 3), " = ") << lines[i];
    }
}

// A log in a private folder, with the temporary folder pointed at a folder of its own.
class ProgressLogFile : public ::testing::Test {
  protected:
    // gbDebug is a process global, so each test turns logging on here and off again in TearDown.
    // Later tests then start with it off.
    void SetUp() override { gbDebug = true; }
    void TearDown() override { gbDebug = false; }

    TempDir dir;
    TempDir temp;
    // TEMP and TMPDIR both name the test's folder, so the log falls back there whichever variable
    // is read.
    ScopedEnv tempVar{"TEMP", temp.path()};
    ScopedEnv tmpdirVar{"TMPDIR", temp.path()};
    // LOGSCRIPT starts unset, so the default folder choice applies unless a test sets it.
    ScopedEnv logScript{"LOGSCRIPT", std::nullopt};
    TestClock clock;
    // The hives live in dir, apart from the temporary folder where logs land.
    reg::HiveRegistry registry{test::hivesIn(dir.path())};
    Settings settings{registry};
    test::RecordingMessages messages;

    // The callback stands in for the machine's real data. When it returns false, the header
    // reports that no system information is available.
    ProgressLog::Dependencies deps(bool withInfo = true) {
        ProgressLog::Dependencies d{&clock, &settings, &messages};
        d.systemInformation = [withInfo](std::string& out) {
            out = "OS                         = Test OS\r\n";
            return withInfo;
        };
        return d;
    }
    // The traced lines after the header (those that start with a timestamp).
    static std::vector<std::string> tracedLines(const std::string& text) {
        std::vector<std::string> out;
        for (const auto& line : crlfLines(text)) {
            // A traced line starts with the test clock's year and has "T" as its eleventh
            // character. The header's first line has a space there and is skipped.
            if (line.rfind("2026-", 0) == 0 && line.size() > 10 && line[10] == 'T') {
                out.push_back(line);
            }
        }
        return out;
    }
};

TEST_F(ProgressLogFile, FolderChoice) {
    // A regular file, so a folder below it can never exist.
    test::writeFile(dir / "blocker", "");
    struct Case {
        std::optional<std::string> logScript;
        std::string expectedFolder;
    } cases[] = {
        {std::nullopt, temp.path() + "/"},
        {"", temp.path() + "/"},
        {dir.path(), dir.path() + "/"},  // no trailing "/" given
        {dir.path() + "/", dir.path() + "/"},
        {dir / "blocker/logs", temp.path() + "/"},  // not a folder: the temporary folder takes it
        {dir / "missing", temp.path() + "/"},
    };
    for (const auto& c : cases) {
        ScopedEnv env("LOGSCRIPT", c.logScript);
        ProgressLog log(deps());
        // Every case must open a log; an unusable LOGSCRIPT only moves it to the temporary folder.
        ASSERT_TRUE(log.OpenProgressLog("QVClient_2612052222000.log")) << c.logScript.value_or("(unset)");
        EXPECT_EQ(log.path(), c.expectedFolder + "QVClient_2612052222000.log");
        EXPECT_TRUE(test::fileExists(log.path()));
        log.CloseProgressLog();
        // The file is removed, so the next case starts without an old log of that name.
        std::remove(log.path().c_str());
    }
}

// A log name that is already taken by something that is not our old log (another
// user's file in a shared folder, a folder) is never written into: the next name is.
TEST_F(ProgressLogFile, NameTakenBySomeoneElseGetsTheNextName) {
    ScopedEnv env("LOGSCRIPT", dir.path());
    // A folder under the wanted name makes the log take the name with "_1" added before the
    // extension.
    std::filesystem::create_directory(dir / "QVClient_1.log");
    ProgressLog log(deps());
    ASSERT_TRUE(log.OpenProgressLog("QVClient_1.log"));
    EXPECT_EQ(log.path(), dir / "QVClient_1_1.log");
    log.CloseProgressLog();

    // Switching to another user needs root.
    if (::geteuid() != 0) {
        return;  // the part below needs a second user
    }
    // A shared folder (like /tmp) where another user made the name first.
    const std::string shared = dir / "shared";
    ::chmod(dir.path().c_str(), 0711);  // the other user may pass through
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string theirs = shared + "/QVClient_2.log";
    test::writeFile(theirs, "theirs\n");
    ::chmod(theirs.c_str(), 0666);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ScopedEnv logs("LOGSCRIPT", shared);
        // The group is dropped first, because after setuid the process could no longer change its
        // group.
        bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ProgressLog mine(deps());
        // Every step is folded into ok, so the exit status reports the whole outcome.
        ok = ok && mine.OpenProgressLog("QVClient_2.log") && mine.path() == shared + "/QVClient_2_1.log";
        mine.CloseProgressLog();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(test::readFile(theirs), "theirs\n");
    struct stat st {};
    ASSERT_EQ(::stat((shared + "/QVClient_2_1.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    // The log created in place of the taken name belongs to the child's user and is readable only
    // by that user.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProgressLogFile, RefusedOpensLeaveNoLogAndTracingSilent) {
    test::writeFile(dir / "blocker", "");
    // TEMP and LOGSCRIPT both lie below a regular file, so neither the chosen folder nor the
    // fallback can hold a log.
    ScopedEnv badTemp("TEMP", dir / "blocker");
    ScopedEnv env("LOGSCRIPT", dir / "blocker/logs");
    ProgressLog log(deps());
    EXPECT_FALSE(log.OpenProgressLog("QVClient.log"));
    EXPECT_FALSE(log.isOpen());
    // Writing to a log that never opened must do nothing and must not fail.
    log.LogLine("BEGIN - frmMain.Form_Load", 1);

    ScopedEnv goodLogs("LOGSCRIPT", dir.path());
    // Even with a usable folder, a name that is empty, is "..", or contains a path part is
    // refused.
    for (const char* name : {"../escape.log", "sub/x.log", "", ".."}) {
        EXPECT_FALSE(log.OpenProgressLog(name)) << name;
    }
    // Neither folder's parent received the file the "../" name would have made.
    EXPECT_FALSE(test::fileExists(temp.path() + "/../escape.log"));
    EXPECT_FALSE(test::fileExists(dir.path() + "/../escape.log"));
}

TEST_F(ProgressLogFile, HeaderLayout) {
    // Together with gbDebug, which SetUp turned on, this stored value makes the header include a
    // settings dump.
    settings.SaveSetting(kApp, kSectionSettings, "Debug", "1");
    test::writeFile(temp / "QVClient_1.log", "old run\r\n");
    ProgressLog log(deps());
    ASSERT_TRUE(log.OpenProgressLog("QVClient_1.log"));
    log.CloseProgressLog();
    std::string text = readFile(log.path());
    EXPECT_EQ(text.find("old run"), std::string::npos);  // an old file of that name is replaced
    // Every line ends in CR LF.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        ASSERT_GT(at, 0u);
        EXPECT_EQ(text[at - 1], '\r') << "at " << at;
    }
    auto lines = crlfLines(text);
    ASSERT_GE(lines.size(), 12u);
    // The first line is the clock time with a space between date and time, with no "T" and no
    // suffix.
    EXPECT_EQ(lines[0], "2026-12-05 22:22:00");
    EXPECT_EQ(lines[1], std::string(43, '*'));
    // Banner lines are indented 11 spaces and padded with spaces to the width of the 43-star
    // rules.
    EXPECT_EQ(lines[2], "           Norvale System Inc" + std::string(43 - 29, ' '));
    EXPECT_EQ(lines[3], "           Quorvex PC Client" + std::string(43 - 28, ' '));
    EXPECT_EQ(lines[4], std::string(43, '*'));
    EXPECT_EQ(lines[5], "System Information");
    EXPECT_EQ(lines[6], " OS                         = Test OS");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "Settings");
    // The dump lists each section name flush left, then its keys indented two spaces with quoted
    // values. "Viewer" follows "Settings".
    EXPECT_EQ(lines[10], "  Debug = \"1\"");
    EXPECT_EQ(lines[11], "Viewer");
}

TEST_F(ProgressLogFile, HeaderWithoutSystemInformationOrDebug) {
    // Logging off removes the settings dump, even though "Debug" is stored.
    gbDebug = false;
    settings.SaveSetting(kApp, kSectionSettings, "Debug", "1");
    ProgressLog log(deps(false));
    ASSERT_TRUE(log.OpenProgressLog("QVClientSetDFLT.log"));
    log.CloseProgressLog();
    auto lines = crlfLines(readFile(log.path()));
    // Six lines: the time line, the four banner lines and the no-information line.
    ASSERT_EQ(lines.size(), 6u);  // no settings dump without logging on
    EXPECT_EQ(lines[5], "No System Information available");
}

TEST_F(ProgressLogFile, HeaderWithThisMachinesInformation) {
    // No callback is given, so the header gathers this machine's real information.
    ProgressLog log({&clock, &settings, &messages});
    ASSERT_TRUE(log.OpenProgressLog("QVClient_2.log"));
    log.CloseProgressLog();
    std::string text = readFile(log.path());
    size_t at = text.find("\r\nSystem Information\r\n OS                         = ");
    ASSERT_NE(at, std::string::npos) << text;
    size_t last = at;
    for (const char* label :
         {" Country Code", " CS Name", " Free Physical Memory", " Last BootUp Time", " OS Language",
          " Total Visible Memory Size", " TEMP folder                = ", " PATH Variable              = "}) {
        // Each label is searched from the previous hit, which also checks that the labels come in
        // this order.
        size_t found = text.find(std::string("\r\n") + label, last);
        ASSERT_NE(found, std::string::npos) << label;
        last = found;
    }
    // The TEMP line shows the temporary folder the fixture set.
    EXPECT_NE(text.find(" TEMP folder                = " + temp.path()), std::string::npos);
}

// Depth 0 puts two spaces after the stamp, and each level adds four. A line with +1 is written at
// the current depth before the depth rises. A line with -1 lowers the depth first. So "BEGIN -
// Handler.IsFileFree" is written at 6 spaces and its END also at 6.
TEST_F(ProgressLogFile, IndentationOfEntryTraceAndExitLines) {
    ProgressLog log(deps(false));
    ASSERT_TRUE(log.OpenProgressLog("QVClient_3.log"));
    log.LogLine("BEGIN - Handler.ValidSpoolPathAccess", 1);
    log.LogLine("Handler.ValidSpoolPathAccess -- gsSpoolPath = /srv/spool/");
    log.LogLine("BEGIN - Handler.IsFileFree(...)", 1);
    log.LogLine("END - Handler.IsFileFree", -1);
    log.LogLine("END - Handler.ValidSpoolPathAccess", -1);
    // Ends without a matching begin leave the depth at zero, never below, as indent() shows.
    log.LogLine("END - frmMain.Unbalanced", -1);
    log.LogLine("END - frmMain.Unbalanced", -1);
    EXPECT_EQ(log.indent(), 0);
    log.LogLine("frmMain.LookForPPF_Timer -- fName : job.ppf");
    log.CloseProgressLog();

    auto lines = tracedLines(readFile(log.path()));
    const std::pair<size_t, const char*> expected[] = {
        {2, "BEGIN - Handler.ValidSpoolPathAccess"},
        {6, "Handler.ValidSpoolPathAccess -- gsSpoolPath = /srv/spool/"},
        {6, "BEGIN - Handler.IsFileFree(...)"},
        {6, "END - Handler.IsFileFree"},
        {2, "END - Handler.ValidSpoolPathAccess"},
        {2, "END - frmMain.Unbalanced"},
        {2, "END - frmMain.Unbalanced"},
        {2, "frmMain.LookForPPF_Timer -- fName : job.ppf"},
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, kStampWidth), "2026-12-05T22:22:00Z");
        EXPECT_EQ(lines[i].substr(kStampWidth), std::string(expected[i].first, ' ') + expected[i].second);
    }
}

// Trace writes only when gbDebug is on and a process log is set. The second and third calls each
// lack one of these.
TEST_F(ProgressLogFile, TraceWritesToTheProcessLogOnlyWithLoggingOn) {
    ProgressLog log(deps(false));
    ASSERT_TRUE(log.OpenProgressLog("QVClient_4.log"));
    setProcessLog(&log);
    Trace("frmMain.Form_Load -- on");
    gbDebug = false;
    Trace("frmMain.Form_Load -- off");
    // The process log is cleared before the log object closes, so Trace no longer reaches it.
    setProcessLog(nullptr);
    gbDebug = true;
    Trace("frmMain.Form_Load -- no log");
    log.CloseProgressLog();
    auto lines = tracedLines(readFile(log.path()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "2026-12-05T22:22:00Z  frmMain.Form_Load -- on");
}

TEST_F(ProgressLogFile, LogErrorTargets) {
    ScopedEnv env("LOGSCRIPT", dir.path());
    ProgressLog::Dependencies d = deps(false);
    d.programName = "Presetter.EXE";
    ProgressLog log(d);

    // Target 0 opens "<program>.log" when no log is open.
    log.LogError("Path not found", 76, 1, 0);
    ASSERT_TRUE(log.isOpen());
    // The log name is the given program name with its extension dropped and ".log" added, placed
    // in the LOGSCRIPT folder.
    EXPECT_EQ(log.path(), dir / "Presetter.log");
    log.CloseProgressLog();
    std::string text = readFile(dir / "Presetter.log");
    // An error entry has a timestamped "Error Number" line followed by "Message" and "Error Type"
    // lines.
    EXPECT_NE(text.find("\r\n2026-12-05T22:22:00Z  Error Number : 76\r\nMessage      : Path not found\r\n"
                        "Error Type   : 1\r\n"),
              std::string::npos)
        << text;

    // Target 2: a message box with the number, its icon from the type; other types show nothing.
    log.LogError("Unable to start the process", 53, 1, 2);
    log.LogError("Careful", 7, 2, 2);
    log.LogError("Note", 0, 4, 2);
    log.LogError("Hidden", 9, 3, 2);
    // Type 1 shows the Critical icon, 2 Exclamation and 4 Information. Type 3 shows nothing. The
    // text is the message, " : ", then the number.
    EXPECT_EQ(messages.shown,
              (std::vector<std::string>{"Unable to start the process : 53", "Careful : 7", "Note : 0"}));
    EXPECT_EQ(messages.icons, (std::vector<MessageIcon>{MessageIcon::Critical, MessageIcon::Exclamation,
                                                        MessageIcon::Information}));
}

TEST(ConsoleMessages, OneLineOnStandardError) {
    TempDir dir;
    const std::string file = dir / "stderr.txt";
    // Standard error is saved with dup, pointed at the file with dup2, and restored afterwards, so
    // later test output goes to the terminal again.
    int saved = ::dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 2);
    ConsoleMessages().show("Unable to find the Quorvex.reg file");
    ::dup2(saved, 2);
    ::close(fd);
    ::close(saved);
    // The message is one line with a prefix and a final LF.
    EXPECT_EQ(readFile(file), "Quorvex: Unable to find the Quorvex.reg file\n");
}

}  // namespace
}  // namespace qv
