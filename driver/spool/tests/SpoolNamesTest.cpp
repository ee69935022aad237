/*
 * Tests SpoolNames' pure name functions: counting a number into a taken name, refusing server
 * names that would leave the folder, building the spool folder from passthrough inputs, and the
 * hidden part name. Whether a name is taken comes from a predicate, so no file is touched.
 */
#include <gtest/gtest.h>

#include <set>

#include "driver/spool/SpoolNames.h"

using namespace qv::drv;

// The number goes between base and extension, and the lowest free one is taken, so a gap is
// filled: with job.ppf and job2.ppf taken, the result is job1.ppf.
TEST(SpoolNamesTest, UniqueNamesCountUpBetweenBaseAndExtension) {
    struct Case {
        std::set<std::string> existing;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "/s/job.ppf"},
        {{"/s/job.ppf"}, "/s/job1.ppf"},
        {{"/s/job.ppf", "/s/job1.ppf"}, "/s/job2.ppf"},
        {{"/s/job.ppf", "/s/job2.ppf"}, "/s/job1.ppf"},
    };
    for (const auto& c : cases) {
        auto taken = [&](const std::string& p) { return c.existing.count(p) > 0; };
        EXPECT_EQ(makeUniqueFileName("/s/job.ppf", taken), c.expected);
    }
    auto all = [](const std::string&) { return false; };
    // With no name taken, the path comes back unchanged.
    EXPECT_EQ(makeUniqueFileName("/logs/VDQuorvexLogVC6.txt", all), "/logs/VDQuorvexLogVC6.txt");
    // A base ending in a digit still just gets the number: VC6 becomes VC61.
    EXPECT_EQ(numberedPath("/logs/VDQuorvexLogVC6.txt", 1), "/logs/VDQuorvexLogVC61.txt");
    EXPECT_EQ(numberedPath("/s/noext", 3), "/s/noext3");
    // A dot in the folder part is not taken for an extension.
    EXPECT_EQ(numberedPath("/s.d/noext", 3), "/s.d/noext3");
}

TEST(SpoolNamesTest, NamesBeyondTheComponentLimitsGetNoNumber) {
    // Every path without a '1' counts as taken, so the numbered name is the first one free. A
    // 99-character base still takes its 1, while a 100-character base, a 5-character extension and
    // a path of 260 characters or more all give the empty string.
    auto taken = [](const std::string& p) { return p.find('1') == std::string::npos; };
    EXPECT_EQ(makeUniqueFileName("/s/" + std::string(99, 'b') + ".ppf", taken),
              "/s/" + std::string(99, 'b') + "1.ppf");
    EXPECT_EQ(makeUniqueFileName("/s/" + std::string(100, 'b') + ".ppf", taken), "");
    EXPECT_EQ(makeUniqueFileName("/s/job.jpeg", taken), "") << "extension of 5 characters";
    EXPECT_EQ(
        makeUniqueFileName("/" + std::string(300, 'd') + "/a.b", [](const std::string&) { return false; }),
        "")
        << "paths reach 260 characters";
}

TEST(SpoolNamesTest, ServerNamesMustBePlainFileNames) {
    // Only what leaves the folder is refused, and the form of the driver's own temporary files.
    const char* refused[] = {"",          "/etc/passwd", "a/b.ppf",          "a\\b.ppf",
                             "..",        ".",           "../x.ppf",         "bad\x01.ppf",
                             "tab\t.ppf", "del\x7f",     "C:evil.ppf",       ".job.ppf.qvpart",
                             ".qvpart.qvpart", ".Patchling.EXE.qvupdate-Ab12Cd"};
    for (const char* name : refused) {
        std::string why;
        EXPECT_FALSE(isPlainFileName(name, &why)) << name;
        EXPECT_FALSE(why.empty());
    }
    // Accepted are names with a leading dot alone, non-ASCII letters, runs of dots, a bare "..."
    // and a .qvpart suffix without the leading dot.
    const char* accepted[] = {"job.ppf",     "Patchling.EXE",      "a b.pcf",     ".hidden",
                              "résumé.ppf",  "x.y.z",              "x..ppf",      "Q1..Q2 minutes.ppf",
                              "Draft...ppf", "...",                "job.ppf.qvpart", ".job.ppf"};
    for (const char* name : accepted)
        EXPECT_TRUE(isPlainFileName(name)) << name;
}

TEST(SpoolNamesTest, SpoolFolderAndPassthroughFolders) {
    struct Case {
        SpoolFolderInputs in;
        std::string name;
        std::string expected;
    };
    // From the cases: with the first field true, the option bits pick the subfolders. 0x240 gives
    // root/u/3, 0x200 gives root/u and 0x41 gives root//3, keeping the empty part as //job.ppf
    // does for a root of "/". With it false, the last field is the folder.
    SpoolFolderInputs both{true, 0x240, "/srv/Spool", "u", 3, ""};
    SpoolFolderInputs user{true, 0x200, "/srv/Spool", "u", 3, ""};
    SpoolFolderInputs session{true, 0x41, "/srv/Spool/", "u", 3, ""};
    SpoolFolderInputs rootDefault{true, 1, "/", "u", 0, ""};
    SpoolFolderInputs off{false, 0x240, "/srv/Spool", "u", 3, "/home/u/spool"};
    SpoolFolderInputs offSlash{false, 0, "", "", 0, "/home/u/spool/"};
    // A leading ~/ expands to the home passed to joinSpoolName, while a ~ inside a name stays.
    SpoolFolderInputs tilde{false, 0, "", "", 0, "~/spool"};
    SpoolFolderInputs tildeInside{false, 0, "", "", 0, "/data/PROGRA~1"};
    const Case cases[] = {
        {both, "job.ppf", "/srv/Spool/u/3/job.ppf"},   {user, "job.ppf", "/srv/Spool/u/job.ppf"},
        {session, "job.ppf", "/srv/Spool//3/job.ppf"}, {rootDefault, "job.ppf", "//job.ppf"},
        {off, "job.ppf", "/home/u/spool/job.ppf"},     {offSlash, "job.pcf", "/home/u/spool/job.pcf"},
        {tilde, "job.ppf", "/home/u/spool/job.ppf"},   {tildeInside, "job.ppf", "/data/PROGRA~1/job.ppf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinSpoolName(spoolFolderFor(c.in), c.name, "/home/u"), c.expected);
    // "~" alone becomes the home; "~other" is left as it is; an expansion that would be too long
    // leaves the text unexpanded.
    EXPECT_EQ(expandLongName("~", "/home/u"), "/home/u");
    EXPECT_EQ(expandLongName("~other/x", "/home/u"), "~other/x");
    EXPECT_EQ(expandLongName("~/x", "/" + std::string(300, 'h')), "~/x") << "too long: stays";
}

TEST(SpoolNamesTest, HiddenPartNameStaysInTheFolder) {
    // The part stays in the job's folder: a dot is put before the file name and .qvpart after it,
    // with or without a folder.
    EXPECT_EQ(hiddenPartPath("/s/job.ppf"), "/s/.job.ppf.qvpart");
    EXPECT_EQ(hiddenPartPath("job.ppf"), ".job.ppf.qvpart");
}
