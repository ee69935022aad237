// What a driver description calls its trays and paper sizes, and the tray a Windows bin
// goes to when only those names (or their translations) say what a tray is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/tiller/PaperSource.h"
#include "platform/tiller/PpdNames.h"

namespace qv::tiller {
namespace {

// A description in the form printer makers write them: own texts in ISO 8859-1,
// translations in UTF-8 (one of them in hexadecimal), trays whose keywords say nothing.
const char* const kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TEST.PPD"
*Manufacturer: "Test"
*Product: "(Test)"
*ModelName: "Test Printer"
*ShortNickName: "Test Printer"
*NickName: "Test Printer"
*PSVersion: "(3010.000) 0"
*cupsLanguages: "fr de"
*OpenUI *PageSize/Media Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Env10/Envelope #10: "<</PageSize[297 684]>>setpagedevice"
*PageSize Postcard/Carte postale 100x148mm: "<</PageSize[283 420]>>setpagedevice"
*CloseUI: *PageSize
*fr.PageSize A4/A4 (210 x 297 mm): ""
*fr.PageSize Env10/Enveloppe n<C2B0>10: ""
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*ImageableArea Env10: "0 0 297 684"
*ImageableArea Postcard: "0 0 283 420"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
*PaperDimension Env10: "297 684"
*PaperDimension Postcard: "283 420"
*OpenUI *InputSlot/Paper Source: PickOne
*DefaultInputSlot: Tray1
*InputSlot Tray1/Tray 1: "<</ManualFeed false/MediaPosition 1>>setpagedevice"
*InputSlot Tray3/Tray 3: "<</ManualFeed false/MediaPosition 3>>setpagedevice"
*InputSlot Tray9/Tray 9: "<</ManualFeed false/MediaPosition 9>>setpagedevice"
*InputSlot Feeder/Feeder: "<</ManualFeed true/MediaPosition 4>>setpagedevice"
*CloseUI: *InputSlot
*fr.Translation InputSlot/Alimentation: ""
*fr.InputSlot Tray1/Bac 1: ""
*fr.InputSlot Tray3/Bac inférieur: ""
*fr.InputSlot Tray9/Bac à enveloppes: ""
*fr.InputSlot Feeder/Alimentation manuelle: ""
*de.InputSlot Tray3/Fach 3: ""
*de.InputSlot Feeder/Einzelblatt: ""
)PPD";

class PpdNamesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvppdXXXXXX";
        const int fd = ::mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = tmpl;
        // The own texts in ISO 8859-1: "Chargeur" with an e acute would be E9 here.
        std::ofstream(path_) << kPpd;
    }
    void TearDown() override { ::unlink(path_.c_str()); }
    std::string path_;
};

TEST_F(PpdNamesTest, TraysAreNamedByTheirTextsAndTranslations) {
    // The keywords the print server makes of these choices.
    const std::vector<std::string> keywords = {"tray-1", "tray-3", "tray-9", "feeder"};
    PpdNames names = PpdNames::fromFile(path_);
    ASSERT_FALSE(names.empty());
    std::vector<PaperSource> sources = names.sources(keywords);
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[1].names, (std::vector<std::string>{"Tray 3", "Bac inférieur", "Fach 3"}));

    struct Case {
        int bin;
        const char* expected;
    };
    // Only the French texts say which tray is the lower one, the envelope one and the
    // manual feed; no source means "middle", so that bin is left to the printer.
    const Case cases[] = {{1, "tray-1"}, {2, "tray-3"}, {4, "feeder"}, {5, "tray-9"}, {6, "feeder"}, {3, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(sourceForBin(c.bin, sources), c.expected) << "bin " << c.bin;
    // Without the names the keywords alone say too little.
    EXPECT_EQ(sourceForBin(2, keywords), "");
    EXPECT_EQ(sourceForBin(4, keywords), "");

    // Names for the dialog, in the user's language when the description has it.
    EXPECT_EQ(names.sourceLabel(keywords, "tray-3", "fr_CA"), "Bac inférieur");
    EXPECT_EQ(names.sourceLabel(keywords, "tray-3", "en_US"), "Tray 3");
    EXPECT_EQ(names.sourceLabel(keywords, "tray-3", "de"), "Fach 3");
    EXPECT_EQ(names.sourceLabel(keywords, "photo", "fr"), "");
    EXPECT_EQ(names.mediaLabel("iso_a4_210x297mm", "fr"), "A4 (210 x 297 mm)");
    EXPECT_EQ(names.mediaLabel("na_number-10_4.125x9.5in", "fr"), "Enveloppe n°10");
    EXPECT_EQ(names.mediaLabel("na_number-10_4.125x9.5in", ""), "Envelope #10");
    EXPECT_EQ(names.mediaLabel("jpn_hagaki_100x148mm", "fr"), "Carte postale 100x148mm");  // by its size
    EXPECT_EQ(names.mediaLabel("na_letter_8.5x11in", "fr"), "");
}

TEST_F(PpdNamesTest, OwnTextsInLatin1AndUnreadableFiles) {
    std::string text = kPpd;
    text.replace(text.find("Feeder/Feeder"), 13, "Feeder/Chargeur \xE9tendu");
    std::ofstream(path_, std::ios::trunc) << text;
    PpdNames names = PpdNames::fromFile(path_);
    EXPECT_EQ(names.sourceLabel({"tray-1", "tray-3", "tray-9", "feeder"}, "feeder", ""), "Chargeur étendu");
    // Keywords that do not pair with the choices one to one pair by spelling only.
    EXPECT_EQ(names.sourceLabel({"auto", "tray-3"}, "tray-3", "fr"), "Bac inférieur");
    EXPECT_EQ(names.sourceLabel({"auto", "tray-3"}, "auto", "fr"), "");

    EXPECT_TRUE(PpdNames::fromFile(path_ + ".missing").empty());
    std::ofstream(path_, std::ios::trunc) << "not a printer description\n";
    EXPECT_TRUE(PpdNames::fromFile(path_).empty());
}

}  // namespace
}  // namespace qv::tiller
