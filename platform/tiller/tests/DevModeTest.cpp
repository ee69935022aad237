// The DEVMODE keys of a settings section and the CUPS job options they become.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/tiller/DevMode.h"
#include "platform/tiller/PaperSource.h"

namespace qv::tiller {
namespace {

// A printer that states what it supports option by option.
class StatedCapabilities final : public Capabilities {
  public:
    // An option absent from the map gives Unknown. An option present with an empty list makes
    // every value of it Unsupported.
    std::map<std::string, std::vector<std::string>> supported;  // absent option: states nothing
    Support check(const std::string& option, const std::string& value) const override {
        auto it = supported.find(option);
        if (it == supported.end())
            return Support::Unknown;
        for (const auto& v : it->second) {
            if (v == value)
                return Support::Supported;
        }
        return Support::Unsupported;
    }
    std::vector<std::string> values(const std::string& option) const override {
        auto it = supported.find(option);
        return it == supported.end() ? std::vector<std::string>{} : it->second;
    }
};

// Joins the options as "key=value;" in the order toJobOptions produced them, so each expected text
// below checks that order too.
std::string optionsText(const JobOptions& options) {
    std::string out;
    for (const auto& [k, v] : options)
        out += k + "=" + v + ";";
    return out;
}

TEST(DevModeTest, FieldsBecomeJobOptions) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string expected;
    };
    // The masks are DEVMODE dmFields flags. For example, 37123 = 0x9103 = 0x8000 (collate) +
    // 0x1000 (duplex) + 0x100 (copies) + 0x2 (paper size) + 0x1 (orientation), so dmColor is left
    // out. 14 covers paper size, length and width, and 512 covers the default source. Orientation
    // 2 becomes orientation-requested=4 and 1 becomes 3, and duplex 2 and 3 become the long and
    // short edge. The custom case divides tenths of a millimetre by ten: 1005 x 1500 gives
    // 100.5x150mm. The " 1 " case shows that surrounding spaces are accepted.
    const Case cases[] = {
        {"mask 0x9103: orientation, paper, copies, duplex, collate",
         {{"dmFields", "37123"},
          {"dmOrientation", "2"},
          {"dmPaperSize", "9"},
          {"dmCopies", "3"},
          {"dmDuplex", "2"},
          {"dmCollate", "1"},
          {"dmColor", "1"}},
         "copies=3;multiple-document-handling=separate-documents-collated-copies;sides=two-sided-long-edge;"
         "orientation-requested=4;media=iso_a4_210x297mm;"},
        {"fields outside the mask are ignored",
         {{"dmFields", "256"}, {"dmCopies", "2"}, {"dmDuplex", "3"}, {"dmPaperSize", "1"}},
         "copies=2;"},
        {"no mask: every key present counts",
         {{"dmCopies", "1"}, {"dmDuplex", "3"}, {"dmColor", "2"}, {"dmPrintQuality", "-4"}},
         "copies=1;sides=two-sided-short-edge;print-color-mode=color;print-quality=5;"},
        {"custom size from length and width in tenths of a millimetre",
         {{"dmFields", "14"}, {"dmPaperSize", "0"}, {"dmPaperLength", "1500"}, {"dmPaperWidth", "1005"}},
         "media=custom_100.5x150mm_100.5x150mm;"},
        {"paper bins to media-source keywords",
         {{"dmFields", "512"}, {"dmDefaultSource", "2"}},
         "media-source=bottom;"},
        {"manual envelope feed is manual", {{"dmDefaultSource", "6"}}, "media-source=manual;"},
        {"values that are not numbers are left out",
         {{"dmCopies", "two"}, {"dmDuplex", "2x"}, {"dmOrientation", " 1 "}},
         "orientation-requested=3;"},
        {"values outside the field's range are left out",
         {{"dmCopies", "0"},
          {"dmDuplex", "7"},
          {"dmColor", "9"},
          {"dmDefaultSource", "8"},
          {"dmPaperSize", "999"}},
         ""},
        {"draft quality", {{"dmPrintQuality", "-1"}}, "print-quality=3;"},
        {"numbers with more digits than the field holds are clamped to its range",
         {{"dmFields", "99999999999999999999"}, {"dmCopies", "99999999999999999999"}, {"dmDuplex", "2"}},
         "copies=32767;sides=two-sided-long-edge;"},
    };
    // No option is stated, so every check returns Unknown. The cases show that Unknown values
    // still go into the job.
    StatedCapabilities nothingStated;
    for (const auto& c : cases) {
        std::vector<std::string> problems, dropped;
        // The problems are collected so that parseDevMode takes its reporting path, but this test
        // does not check them. ClampedAndRefusedNumbersAreNamed does.
        DevMode dm = parseDevMode(c.entries, &problems);
        EXPECT_EQ(optionsText(toJobOptions(dm, nothingStated, &dropped)), c.expected) << c.name;
    }
}

// The problems come in a fixed field order, not in the order of the entries: copies, duplex, then
// bitsPerPel. A number out of range is clamped to the nearest bound (-5 becomes 0, and a 20-digit
// number becomes 32767), and a value that is not a number leaves the field unset.
TEST(DevModeTest, ClampedAndRefusedNumbersAreNamed) {
    std::vector<std::string> problems;
    DevMode dm = parseDevMode(
        {{"dmCopies", "99999999999999999999"}, {"dmBitsPerPel", "-5"}, {"dmDuplex", "two"}}, &problems);
    EXPECT_EQ(dm.copies, 32767);
    EXPECT_EQ(dm.bitsPerPel, 0);
    EXPECT_FALSE(dm.duplex);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "dmCopies is out of range: \"99999999999999999999\", 32767 is used",
                            "dmDuplex is not a number: \"two\"",
                            "dmBitsPerPel is out of range: \"-5\", 0 is used",
                        }));
}

// Duplex 2, paper 8 and quality 1200 become sides=two-sided-long-edge, media=iso_a3_297x420mm and
// printer-resolution=1200dpi, and the printer refuses all three. Copies are not stated at all, so
// they pass.
TEST(DevModeTest, ValuesThePrinterRefusesAreDroppedAndNamed) {
    StatedCapabilities caps;
    caps.supported["sides"] = {"one-sided"};
    caps.supported["media"] = {"iso_a4_210x297mm", "na_letter_8.5x11in"};
    caps.supported["printer-resolution"] = {"600dpi"};
    DevMode dm = parseDevMode(
        {{"dmDuplex", "2"}, {"dmPaperSize", "8"}, {"dmPrintQuality", "1200"}, {"dmCopies", "2"}}, nullptr);
    std::vector<std::string> dropped;
    EXPECT_EQ(optionsText(toJobOptions(dm, caps, &dropped)), "copies=2;");
    ASSERT_EQ(dropped.size(), 3u);
    EXPECT_EQ(dropped[0], "sides=two-sided-long-edge is not supported by the printer; left out of the job");
    EXPECT_EQ(dropped[1], "media=iso_a3_297x420mm is not supported by the printer; left out of the job");
    EXPECT_EQ(dropped[2], "printer-resolution=1200dpi is not supported by the printer; left out of the job");
    // A resolution goes only where the printer names it.
    StatedCapabilities silent;
    dropped.clear();
    EXPECT_EQ(optionsText(toJobOptions(parseDevMode({{"dmPrintQuality", "600"}}, nullptr), silent, &dropped)),
              "");
    EXPECT_EQ(dropped.size(), 1u);
}

// Windows bins against the paper sources real drivers name (as the print server lists
// them from the drivers' descriptions).
TEST(DevModeTest, BinsGoToThePrintersSourceOfTheSameMeaning) {
    // In each list, a bin goes to the source of the same meaning. Where no source has that meaning
    // the result is empty: bin 3 (middle) on this list, and manual or envelope feed on the
    // officejet list.
    const std::vector<std::string> laserPcl = {"auto",     "photo",          "top",    "bottom",
                                               "envelope", "large-capacity", "manual", "by-pass-tray"};
    const std::vector<std::string> officejet = {"auto", "tray-1", "tray-2"};
    const std::vector<std::string> laserPs = {"auto",        "tray-1",          "tray-2",    "tray-3-500",
                                              "tray-3-1500", "envelope-feeder", "tray-1-man"};
    // With no sources at all, the standard keyword of the bin is used (bin 2 gives bottom), and an
    // unknown bin gives an empty result.
    const std::vector<std::string> none;
    struct Case {
        const std::vector<std::string>* sources;
        int bin;
        const char* expected;
    };
    // Codes from 256 on count places in the printer's own list. 257 is 256 + 1, the second entry,
    // which is tray-1 in laserPs, while 300 lies past the end and gives nothing.
    const Case cases[] = {
        {&laserPcl, 1, "top"},          {&laserPcl, 2, "bottom"},         {&laserPcl, 4, "manual"},
        {&laserPcl, 5, "envelope"},     {&laserPcl, 7, "auto"},           {&laserPcl, 11, "large-capacity"},
        {&laserPcl, 3, ""},             {&officejet, 1, "tray-1"},        {&officejet, 2, "tray-2"},
        {&officejet, 4, ""},            {&officejet, 5, ""},              {&laserPs, 1, "tray-1"},
        {&laserPs, 2, "tray-2"},        {&laserPs, 4, "tray-1-man"},      {&laserPs, 5, "envelope-feeder"},
        {&laserPs, 6, "tray-1-man"},    {&laserPs, 14, ""},               {&laserPs, 257, "tray-1"},
        {&laserPs, 300, ""},            {&none, 2, "bottom"},             {&none, 9, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sourceForBin(c.bin, *c.sources), c.expected) << "bin " << c.bin << " of " << c.sources->size();

    // An unsure bin prints from the printer's own choice, with a line that says so.
    StatedCapabilities caps;
    // Bin 4 (manual) has no match among the officejet sources, so nothing is sent. One dropped
    // line explains the fallback to the printer's choice.
    caps.supported["media-source"] = officejet;
    std::vector<std::string> dropped;
    EXPECT_EQ(optionsText(toJobOptions(parseDevMode({{"dmDefaultSource", "4"}}, nullptr), caps, &dropped)), "");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0],
              "dmDefaultSource=4 (manual) matches no paper source of the printer; the printer chooses the tray; "
              "left out of the job");
}

// Sizes in media-col are in hundredths of a millimetre: A4 210x297mm becomes 21000 x 29700, and
// the custom 100.5x150mm becomes 10050 x 15000. Options unrelated to paper keep their place.
TEST(DevModeTest, PaperSourceAndCustomSizeTravelInMediaCol) {
    struct Case {
        const char* name;
        JobOptions in;
        std::string expected;
    };
    const Case cases[] = {
        {"source with a standard size",
         {{"copies", "2"}, {"media", "iso_a4_210x297mm"}, {"media-source", "tray-2"}},
         "copies=2;media-col={media-size={x-dimension=21000 y-dimension=29700} media-source=tray-2};"},
        {"source alone", {{"media-source", "bottom"}}, "media-col={media-source=bottom};"},
        {"custom size alone",
         {{"media", "custom_100.5x150mm_100.5x150mm"}},
         "media-col={media-size={x-dimension=10050 y-dimension=15000}};"},
        {"a standard size alone stays a media name", {{"media", "na_letter_8.5x11in"}}, "media=na_letter_8.5x11in;"},
        {"nothing about paper", {{"sides", "one-sided"}}, "sides=one-sided;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(optionsText(withMediaCol(c.in)), c.expected) << c.name;
}

// The custom size is 100x150mm, from a width of 1000 and a length of 1500 tenths. A6 is too short
// at 148mm, and the test expects A5 to carry the job. The dropped line names both the size and the
// paper that was used.
TEST(DevModeTest, CustomSizeTheDriverCannotTakeGoesOnTheSmallestPaperThatHoldsIt) {
    class Sizes final : public Capabilities {
      public:
        std::vector<std::string> media;
        bool driverCustom = false;
        Support check(const std::string& option, const std::string& value) const override {
            if (option != "media")
                return Support::Unknown;
            return std::find(media.begin(), media.end(), value) != media.end() ? Support::Supported
                                                                                 : Support::Unsupported;
        }
        std::vector<std::string> values(const std::string& option) const override {
            return option == "media" ? media : std::vector<std::string>{};
        }
        bool acceptsCustomSize(int, int) const override { return driverCustom; }
    } caps;
    caps.media = {"na_letter_8.5x11in", "iso_a4_210x297mm", "iso_a5_148x210mm", "om_a-5-fullbleed_148.17x209.9mm",
                  "iso_a6_105x148mm"};
    DevMode dm = parseDevMode({{"dmPaperSize", "0"}, {"dmPaperWidth", "1000"}, {"dmPaperLength", "1500"}}, nullptr);
    std::vector<std::string> dropped;
    EXPECT_EQ(optionsText(toJobOptions(dm, caps, &dropped)), "media=iso_a5_148x210mm;");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_NE(dropped[0].find("100x150mm"), std::string::npos) << dropped[0];
    EXPECT_NE(dropped[0].find("printed on iso_a5_148x210mm"), std::string::npos) << dropped[0];
    // Turned: a landscape page fits on portrait paper.
    EXPECT_EQ(smallestMediaHolding(29700, 21000, caps.media), "iso_a4_210x297mm");
    EXPECT_EQ(smallestMediaHolding(50000, 50000, caps.media), "");
    // The driver's own custom size wins when the driver takes it.
    caps.driverCustom = true;
    dropped.clear();
    // When the driver accepts the custom size, it is sent as the driver's own PageSize and no
    // dropped line is written.
    EXPECT_EQ(optionsText(toJobOptions(dm, caps, &dropped)), "PageSize=Custom.100x150mm;");
    EXPECT_TRUE(dropped.empty());
}

TEST(DevModeTest, MappingsRoundTrip) {
    // Only codes that have a media name are listed. Code 4 has none, as the check below shows.
    for (int code : {1, 3, 5, 6, 7, 8, 9, 11, 13, 14, 20, 27, 28, 37, 66, 70}) {
        EXPECT_EQ(mediaToPaperSize(paperSizeToMedia(code)), code) << code;
    }
    for (int bin : {1, 2, 3, 4, 5, 7, 11, 14})
        EXPECT_EQ(mediaSourceToBin(binToMediaSource(bin)), bin) << bin;
    for (int d : {1, 2, 3})
        EXPECT_EQ(sidesToDuplex(duplexToSides(d)), d);
    EXPECT_EQ(paperSizeToMedia(4), "");
    // Codes from 256 on have no fixed keyword, because they depend on a printer's source list.
    EXPECT_EQ(binToMediaSource(256), "");
}

}  // namespace
}  // namespace qv::tiller
