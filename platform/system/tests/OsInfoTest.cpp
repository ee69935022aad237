/*
 * Tests that queryOsInformation builds its operating-system facts from the files and clock named
 * in OsSources. The fixture pins the locale, the time zone and fake os-release, meminfo and uptime
 * files, so each expected value can be worked out by hand. One test checks the fallbacks for the
 * caption and free memory, and another that a missing or unparsable meminfo or uptime gives no
 * result. Two plain tests cover the date-time text format and a run against the real machine.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <regex>

#include "TestSupport.h"
#include "platform/system/OsInfo.h"

namespace {

// Sizes are in kB and passed on as the same numbers. The line with no "Key:" shape shows that the
// parser skips lines it cannot read instead of failing.
const char* const kMeminfo =
    "MemTotal:        8000000 kB\n"
    "MemFree:          500000 kB\n"
    "MemAvailable:    3000000 kB\n"
    "Buffers:          100000 kB\n"
    "garbage line\n"
    "SwapTotal:       2000000 kB\n"
    "SwapFree:        1500000 kB\n";

class OsInfoTest : public ::testing::Test {
  protected:
    // Every source is pointed at a file in the scratch folder and the clock is fixed, so nothing
    // depends on the host except the uname fields.
    void SetUp() override {
        // Any spelling of these names is removed, so only LANG set below decides the language and
        // country.
        qv::test::EnvironmentGuard::removeAnyCase({"LC_ALL", "LC_MESSAGES", "LANG", "TZ"});
        setenv("LANG", "fr_CA.UTF-8", 1);
        setenv("TZ", "XXX+5", 1);  // five hours west, no daylight time
        // localtime reads TZ only through tzset, so this call must follow the setenv above.
        tzset();
        qv::test::writeFile(
            scratch_ / "os-release",
            "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
        qv::test::writeFile(scratch_ / "meminfo", kMeminfo);
        qv::test::writeFile(scratch_ / "uptime", "3600.60 7000.00\n");
        sources_.osRelease = {scratch_ / "os-release"};
        sources_.meminfo = scratch_ / "meminfo";
        sources_.uptime = scratch_ / "uptime";
        sources_.now = 1765000000;  // 2025-12-06 05:46:40 UTC
    }
    // Members are destroyed in reverse order, so declaring this before guard_ is what makes its
    // tzset see the restored TZ.
    struct TzReset {
        ~TzReset() { tzset(); }  // runs after the guard below has put TZ back
    } tzReset_;
    qv::test::EnvironmentGuard guard_;
    qv::test::ScratchFolder scratch_;
    qv::sys::OsSources sources_;
};

TEST_F(OsInfoTest, FieldsFromTheSources) {
    const auto info = qv::sys::queryOsInformation(sources_);
    ASSERT_TRUE(info.has_value());
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(info->caption, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(info->countryCode, "CA");
    EXPECT_EQ(info->csdVersion, names.release);
    EXPECT_EQ(info->csName, names.nodename);
    // Free physical memory comes from MemAvailable (3000000), not MemFree (500000).
    EXPECT_EQ(info->freePhysicalMemory, "3000000");
    // MemAvailable 3000000 plus SwapFree 1500000.
    EXPECT_EQ(info->freeVirtualMemory, "4500000");
    // The uptime of 3600.60 s counts as 3601 s. Subtracting that from now gives 04:46:39 UTC, and
    // five hours west makes it 23:46:39 of the previous day, with an offset of -300 minutes.
    EXPECT_EQ(info->lastBootUpTime, "20251205234639.000000-300");  // now - 3601 s, local time
    EXPECT_EQ(info->organization, "");
    EXPECT_EQ(info->osLanguage, "3084");
    EXPECT_FALSE(info->registeredUser.empty());
    EXPECT_EQ(info->servicePackMajorVersion, "0");
    EXPECT_EQ(info->servicePackMinorVersion, "0");
    EXPECT_EQ(info->systemDirectory, "/usr/lib");
    // MemTotal 8000000 plus SwapTotal 2000000.
    EXPECT_EQ(info->totalVirtualMemorySize, "10000000");
    EXPECT_EQ(info->windowsDirectory, "/");
    EXPECT_EQ(info->totalVisibleMemorySize, "8000000");
}

TEST_F(OsInfoTest, CaptionAndMemoryFallBacks) {
    struct Case {
        const char* osRelease;  // nullptr: no file
        const char* meminfo;
        const char* caption;
        const char* freePhysical;
    };
    // Without os-release or PRETTY_NAME the caption is "Linux". Single quotes, backslash escapes
    // and a trailing CR are undone, and a bare value is taken as is.
    const Case cases[] = {
        {nullptr, kMeminfo, "Linux", "3000000"},
        {"ID=debian\n", kMeminfo, "Linux", "3000000"},
        {"PRETTY_NAME='Single \"quoted\"'\n", kMeminfo, "Single \"quoted\"", "3000000"},
        {"PRETTY_NAME=\"Esc \\\"aped\\\" \\\\ name\"\r\n", kMeminfo, "Esc \"aped\" \\ name", "3000000"},
        {"PRETTY_NAME=Bare\n", "MemTotal: 100 kB\nMemFree: 40 kB\n", "Bare",
         "40"},  // old kernels: no MemAvailable
    };
    for (const Case& c : cases) {
        std::filesystem::remove(scratch_ / "os-release");
        if (c.osRelease) {
            qv::test::writeFile(scratch_ / "os-release", c.osRelease);
        }
        qv::test::writeFile(scratch_ / "meminfo", c.meminfo);
        const auto info = qv::sys::queryOsInformation(sources_);
        ASSERT_TRUE(info.has_value()) << (c.osRelease ? c.osRelease : "(none)");
        EXPECT_EQ(info->caption, c.caption);
        EXPECT_EQ(info->freePhysicalMemory, c.freePhysical);
    }
}

TEST_F(OsInfoTest, UnreadableFactsGiveNothing) {
    struct Case {
        const char* meminfo;  // nullptr: no file
        const char* uptime;
    };
    // Each case lacks a usable total memory or uptime: a missing file, no MemTotal, binary bytes,
    // or an uptime that is not a finite non-negative number of sane size.
    const Case cases[] = {
        {nullptr, "1.0 1.0\n"},
        {kMeminfo, nullptr},
        {"MemFree: 10 kB\n", "1.0\n"},  // no total
        {"\x01\x02\xff binary", "1.0\n"},
        {kMeminfo, "abc\n"},
        {kMeminfo, "-5 0\n"},
        {kMeminfo, "nan 0\n"},
        {kMeminfo, "1e300 0\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(scratch_ / "meminfo");
        std::filesystem::remove(scratch_ / "uptime");
        if (c.meminfo) {
            qv::test::writeFile(scratch_ / "meminfo", c.meminfo);
        }
        if (c.uptime) {
            qv::test::writeFile(scratch_ / "uptime", c.uptime);
        }
        EXPECT_FALSE(qv::sys::queryOsInformation(sources_).has_value())
            << (c.meminfo ? c.meminfo : "-") << " / " << (c.uptime ? c.uptime : "-");
    }
}

TEST(OsInfo, WmiDateTimeText) {
    // Each of the first six values takes a fixed width. The seventh never shows, since the
    // fraction is always .000000, and the eighth becomes a signed three-digit offset.
    EXPECT_EQ(qv::sys::wmiDateTime({2026, 12, 5, 22, 22, 0, 0, 0, false}), "20261205222200.000000+000");
    EXPECT_EQ(qv::sys::wmiDateTime({2026, 1, 2, 3, 4, 5, 999, 330, false}), "20260102030405.000000+330");
    EXPECT_EQ(qv::sys::wmiDateTime({1999, 7, 9, 0, 0, 9, 0, -300, true}), "19990709000009.000000-300");
}

TEST(OsInfo, ThisMachine) {
    const auto info = qv::sys::queryOsInformation();
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(info->caption.empty());
    EXPECT_TRUE(std::regex_match(info->lastBootUpTime, std::regex(R"(\d{14}\.000000[+-]\d{3})")))
        << info->lastBootUpTime;
    EXPECT_GT(std::stoull(info->totalVisibleMemorySize), 0u);
    // Total virtual memory adds swap to physical memory, so it cannot be smaller.
    EXPECT_GE(std::stoull(info->totalVirtualMemorySize), std::stoull(info->totalVisibleMemorySize));
}

}  // namespace
