// The DEVMODE keys of a settings section and the CUPS job options they become.
#include <gtest/gtest.h>

#include <map>

#include "platform/tiller/DevMode.h"

namespace qv::tiller {
namespace {

// A printer that states what it supports option by option.
class StatedCapabilities final : public Capabilities {
  public:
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
};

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
    };
    StatedCapabilities nothingStated;
    for (const auto& c : cases) {
        std::vector<std::string> problems, dropped;
        DevMode dm = parseDevMode(c.entries, &problems);
        EXPECT_EQ(optionsText(toJobOptions(dm, nothingStated, &dropped)), c.expected) << c.name;
    }
}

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
    EXPECT_EQ(dropped[0], "sides=two-sided-long-edge is not supported by the printer");
    EXPECT_EQ(dropped[1], "media=iso_a3_297x420mm is not supported by the printer");
    EXPECT_EQ(dropped[2], "printer-resolution=1200dpi is not supported by the printer");
    // A resolution goes only where the printer names it.
    StatedCapabilities silent;
    dropped.clear();
    EXPECT_EQ(optionsText(toJobOptions(parseDevMode({{"dmPrintQuality", "600"}}, nullptr), silent, &dropped)),
              "");
    EXPECT_EQ(dropped.size(), 1u);
}

TEST(DevModeTest, MappingsRoundTrip) {
    for (int code : {1, 3, 5, 6, 7, 8, 9, 11, 13, 14, 20, 27, 28, 37, 66, 70}) {
        EXPECT_EQ(mediaToPaperSize(paperSizeToMedia(code)), code) << code;
    }
    for (int bin : {1, 2, 3, 4, 5, 7, 11, 14})
        EXPECT_EQ(mediaSourceToBin(binToMediaSource(bin)), bin) << bin;
    for (int d : {1, 2, 3})
        EXPECT_EQ(sidesToDuplex(duplexToSides(d)), d);
    EXPECT_EQ(paperSizeToMedia(4), "");
    EXPECT_EQ(binToMediaSource(256), "");
}

}  // namespace
}  // namespace qv::tiller
