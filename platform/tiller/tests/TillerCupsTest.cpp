// The printer-property library against a private CUPS server: the settings of a job
// settings file reach the printer as job attributes while they are held.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/diag/Diag.h"
#include "platform/ini/IniFile.h"
#include "platform/tiller/Tiller.h"
#include "tests/support/cups/CupsServer.h"

namespace qv::tiller {
namespace {

using testsupport::CupsServer;

// Each test gets a private CUPS server whose printer "qvtest" the tests use without adding it, a
// job folder with a three-page PDF, and a settings file path that writePrintInfo fills; buffer_
// receives the library's reason text.
class TillerCups : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp stops the test before its body runs.
        ASSERT_TRUE(server_.ok()) << server_.error();
        dir_ = server_.folder() + "/job";
        ::mkdir(dir_.c_str(), 0755);
        pdf_ = dir_ + "/doc.pdf";
        pcf_ = dir_ + "/doc.pcf";
        ASSERT_TRUE(testsupport::writeTestPdf(pdf_, 3));
    }
    // Keys go into the kPrintInfo section of pcf_; tests that need only one case's keys unlink the
    // file first.
    void writePrintInfo(const std::vector<std::pair<std::string, std::string>>& keys) {
        for (const auto& [k, v] : keys)
            ASSERT_TRUE(ini::writeString(pcf_, kPrintInfo, k, v));
    }
    // Prints the test document as this program does and returns the job's attributes.
    std::map<std::string, std::string> printHeld(const std::string& printer) {
        // heldOptions supplies what the last setDevProp held for this printer, so the job carries
        // it; with nothing held the job gets the printer's defaults.
        SubmitResult r = printers().submitFile(printer, pdf_, "doc", heldOptions(printer));
        EXPECT_GT(r.jobId, 0) << r.error;
        EXPECT_EQ(server_.waitForJobEnd(r.jobId), 9);  // completed
        // Read only after the job ended, so the attributes are final.
        return server_.jobAttributes(r.jobId);
    }
    // The reason is read up to its terminating NUL, which the failure test expects inside the
    // buffer.
    std::string error(const uint8_t* buffer) { return reinterpret_cast<const char*>(buffer); }

    CupsServer server_;
    std::string dir_, pdf_, pcf_;
    // Zeroed so an untouched buffer reads as an empty string.
    uint8_t buffer_[kDevModeBufferSize] = {};
};

// Held settings show up both as IPP job attributes and in the PJL of the driver's output; after
// unsetDevProp the next job falls back to defaults.
TEST_F(TillerCups, HeldSettingsReachThePrinterUntilUnset) {
    // Expected results: dmDuplex 2 gives two-sided-long-edge, orientation 2 landscape, paper 9
    // with bin 2 a 210 by 297 mm media-col from the bottom tray, and dmCollate 0 uncollated
    // copies.
    writePrintInfo({{"dmFields", "37635"},
                    {"dmCopies", "2"},
                    {"dmCollate", "0"},
                    {"dmDuplex", "2"},
                    {"dmOrientation", "2"},
                    {"dmPaperSize", "9"},
                    {"dmDefaultSource", "2"}});
    ASSERT_EQ(setDevProp(pcf_.c_str(), "qvtest", buffer_), 1) << error(buffer_);
    auto attrs = printHeld("qvtest");
    EXPECT_EQ(attrs["copies"], "2");
    EXPECT_EQ(attrs["sides"], "two-sided-long-edge");
    EXPECT_EQ(attrs["orientation-requested"], "landscape");
    EXPECT_EQ(attrs["media-col"], "{media-size={x-dimension=21000 y-dimension=29700} media-source=bottom}");
    EXPECT_EQ(attrs["multiple-document-handling"], "separate-documents-uncollated-copies");
    ASSERT_TRUE(server_.waitForOutputs(1));
    // The PJL lines prove duplex and paper size reached the printer data, not just the job record.
    auto pjl = CupsServer::pjlLines(testsupport::readWholeFile(server_.outputs()[0]));
    EXPECT_NE(std::find(pjl.begin(), pjl.end(), "@PJL SET DUPLEX=ON"), pjl.end());
    EXPECT_NE(std::find(pjl.begin(), pjl.end(), "@PJL SET PAPER=A4"), pjl.end());

    // After unsetting, the call returns -1 and nothing is held for qvtest.
    EXPECT_EQ(unsetDevProp(pcf_.c_str(), "qvtest", buffer_), -1);
    EXPECT_TRUE(heldOptions("qvtest").empty());
    attrs = printHeld("qvtest");
    // A missing attribute counts as the default, since a job with no held options need not carry
    // sides or copies.
    EXPECT_EQ(attrs.count("sides") ? attrs["sides"] : "one-sided", "one-sided");
    EXPECT_EQ(attrs.count("copies") ? attrs["copies"] : "1", "1");
}

// An unsupported paper size drops only that option: copies=3 is still held and the call still
// returns 1.
TEST_F(TillerCups, ValuesThePrinterDoesNotOfferAreLeftOut) {
    // The Generic PDF printer has no A2 paper.
    writePrintInfo({{"dmFields", "258"}, {"dmPaperSize", "66"}, {"dmCopies", "3"}});
    ASSERT_EQ(setDevProp(pcf_.c_str(), "qvtest", buffer_), 1) << error(buffer_);
    JobOptions held = heldOptions("qvtest");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0], JobOption("copies", "3"));
}

// Paper trays, colour, resolution and paper: each value is held for the printer's jobs,
// or left out with a log line when the printer does not offer it; held values reach
// the printer as job attributes.
TEST_F(TillerCups, TraysColourAndResolutionAreHeldOrLeftOutWithALogLine) {
    // The server names the extra trays, so the third tray is found as a source other than top and
    // bottom whose name contains '3'.
    ASSERT_TRUE(server_.addPrinterWithTrays("trays")) << server_.error();
    std::vector<std::string> diagLines;
    // Captures diag lines to check the line logged when a value is left out; the sink is reset
    // after the loop.
    diag::setSink([&](std::string_view line) { diagLines.emplace_back(line); });
    auto sources = printers().choices("trays").mediaSources;
    auto tray3 = std::find_if(sources.begin(), sources.end(), [](const std::string& s) {
        return s != "top" && s != "bottom" && s.find('3') != std::string::npos;
    });
    ASSERT_NE(tray3, sources.end()) << "the printer names no third tray";
    // Printer bins count from kFirstPrinterBin in mediaSources order, so a tray at index 2 is bin
    // kFirstPrinterBin + 2.
    const std::string tray3Bin = std::to_string(kFirstPrinterBin + (tray3 - sources.begin()));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> keys;
        // For each option named, its expected held value; "" means the option must be absent.
        std::map<std::string, std::string> held;  // "": the option is not held
        std::string logged;                       // the line about a value left out ("" for none)
    };
    const Case cases[] = {
        {"upper and lower bins are the printer's top and bottom trays",
         {{"dmFields", "512"}, {"dmDefaultSource", "2"}},
         {{"media-source", "bottom"}},
         ""},
        {"a bin of the printer's own, counted from 256",
         {{"dmFields", "512"}, {"dmDefaultSource", tray3Bin}},
         {{"media-source", *tray3}},
         ""},
        {"a bin the printer lacks is left out",
         {{"dmFields", "768"}, {"dmDefaultSource", "3"}, {"dmCopies", "2"}},
         {{"media-source", ""}, {"copies", "2"}},
         "dmDefaultSource=3 (middle) matches no paper source of the printer; the printer chooses the tray"},
        {"a printer bin number beyond the printer's trays is left out",
         {{"dmFields", "512"}, {"dmDefaultSource", "300"}},
         {{"media-source", ""}},
         "dmDefaultSource=300 names no paper source of the printer"},
        {"monochrome and a resolution the printer offers",
         {{"dmFields", "3072"}, {"dmColor", "1"}, {"dmPrintQuality", "300"}},
         {{"print-color-mode", "monochrome"}, {"printer-resolution", "300dpi"}},
         ""},
        {"colour, and a resolution the printer lacks",
         {{"dmFields", "3072"}, {"dmColor", "2"}, {"dmPrintQuality", "2400"}},
         {{"print-color-mode", "color"}, {"printer-resolution", ""}},
         "printer-resolution=2400dpi is not supported"},
        {"a custom size the printer cannot take goes on the smallest paper that holds it",
         {{"dmFields", "14"}, {"dmPaperSize", "0"}, {"dmPaperWidth", "1000"}, {"dmPaperLength", "1500"}},
         {{"media", "iso_c6_114x162mm"}},
         "the custom paper size 100x150mm is not supported by the printer; printed on iso_c6_114x162mm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(pcf_.c_str());
        writePrintInfo(c.keys);
        // Cleared so only this case's log lines are checked.
        diagLines.clear();
        ASSERT_EQ(setDevProp(pcf_.c_str(), "trays", buffer_), 1) << error(buffer_);
        JobOptions held = heldOptions("trays");
        for (const auto& [name, value] : c.held) {
            auto it =
                std::find_if(held.begin(), held.end(), [&](const JobOption& o) { return o.first == name; });
            // An absent option compares as "", matching the convention in Case::held.
            EXPECT_EQ(it == held.end() ? "" : it->second, value) << name;
        }
        // Only the first line tagged "tiller: trays: " is checked.
        auto leftOut = std::find_if(diagLines.begin(), diagLines.end(), [](const std::string& l) {
            return l.find("tiller: trays: ") != std::string::npos;
        });
        if (c.logged.empty()) {
            EXPECT_EQ(leftOut, diagLines.end()) << *leftOut;
        } else {
            ASSERT_NE(leftOut, diagLines.end());
            EXPECT_NE(leftOut->find("tiller: trays: " + c.logged), std::string::npos) << *leftOut;
        }
    }
    // Reset so later code does not write into diagLines, which goes out of scope.
    diag::setSink(nullptr);

    ::unlink(pcf_.c_str());
    // One real job combines the third tray, monochrome, 300 dpi and paper 11, which the job shows
    // as 148 by 210 mm and the PJL as A5.
    writePrintInfo({{"dmFields", "3586"},
                    {"dmDefaultSource", tray3Bin},
                    {"dmColor", "1"},
                    {"dmPrintQuality", "300"},
                    {"dmPaperSize", "11"}});
    ASSERT_EQ(setDevProp(pcf_.c_str(), "trays", buffer_), 1) << error(buffer_);
    auto attrs = printHeld("trays");
    // The tray name comes from the server, so the expected text is built from *tray3.
    EXPECT_EQ(attrs["media-col"], "{media-size={x-dimension=14800 y-dimension=21000} media-source=" + *tray3 + "}");
    EXPECT_EQ(attrs["print-color-mode"], "monochrome");
    EXPECT_EQ(attrs["printer-resolution"], "300dpi");
    ASSERT_TRUE(server_.waitForOutputs(1));
    auto pjl = CupsServer::pjlLines(testsupport::readWholeFile(server_.outputs()[0]));
    EXPECT_NE(std::find(pjl.begin(), pjl.end(), "@PJL SET PAPER=A5"), pjl.end());
    // TRAY3 shows the printer's own tray name reached the driver as its third tray.
    EXPECT_NE(std::find(pjl.begin(), pjl.end(), "@PJL SET MEDIASOURCE=TRAY3"), pjl.end());
}

// Settings without dmFields still hold something; an empty or missing file then clears what is
// held, and both calls succeed.
TEST_F(TillerCups, MissingOrEmptySettingsHoldNothingAndSucceed) {
    writePrintInfo({{"dmCopies", "4"}});
    ASSERT_EQ(setDevProp(pcf_.c_str(), "qvtest", buffer_), 1);
    ASSERT_FALSE(heldOptions("qvtest").empty());
    std::ofstream(pcf_, std::ios::trunc).close();  // empty file
    EXPECT_EQ(setDevProp(pcf_.c_str(), "qvtest", buffer_), 1);
    EXPECT_TRUE(heldOptions("qvtest").empty());
    // A missing settings file counts like an empty one, not as an error.
    EXPECT_EQ(setDevProp((dir_ + "/absent.pcf").c_str(), "qvtest", buffer_), 1);
    EXPECT_TRUE(heldOptions("qvtest").empty());
    // Success writes no reason into the buffer.
    EXPECT_EQ(buffer_[0], 0);
}

// Each failure returns 0 and leaves a reason that fits within kDevModeBufferSize.
TEST_F(TillerCups, FailuresReturnZeroWithTheReasonInTheBuffer) {
    struct Case {
        std::string pcf, printer, reason;
    };
    const Case cases[] = {
        {pdf_ + "/below-a-file.pcf", "qvtest", "cannot be read"},
        {pcf_, "nosuchprinter", "does not exist"},
        {pcf_, "", "No printer name"},
    };
    writePrintInfo({{"dmCopies", "2"}});
    for (const auto& c : cases) {
        // Cleared so a reason left by an earlier case cannot pass the check.
        std::memset(buffer_, 0, sizeof buffer_);
        EXPECT_EQ(setDevProp(c.pcf.c_str(), c.printer.c_str(), buffer_), 0) << c.printer;
        EXPECT_NE(error(buffer_).find(c.reason), std::string::npos) << error(buffer_);
        EXPECT_LT(std::strlen(error(buffer_).c_str()), kDevModeBufferSize);
    }
}

// Both the environment and the CUPS library's own server setting point at a socket with nothing
// behind it.
TEST_F(TillerCups, UnreachableServerIsReported) {
    std::string dead = server_.folder() + "/no-server.sock";
    ::setenv("CUPS_SERVER", dead.c_str(), 1);
    cupsSetServer(dead.c_str());
    writePrintInfo({{"dmCopies", "2"}});
    EXPECT_EQ(setDevProp(pcf_.c_str(), "qvtest", buffer_), 0);
    EXPECT_NE(error(buffer_).find("cannot be reached"), std::string::npos) << error(buffer_);
    std::memset(buffer_, 0, sizeof buffer_);
    char chosen[kPrinterNameBufferSize] = {};
    int16_t bin = 0;
    EXPECT_EQ(setDevPropWDlg(pcf_.c_str(), "qvtest", nullptr, chosen, &bin, buffer_), 0);
    EXPECT_NE(error(buffer_).find("cannot be reached"), std::string::npos) << error(buffer_);
    // Points the environment back at the private server for the tests that follow.
    server_.exportEnvironment();
}

TEST_F(TillerCups, DialogChoicesAreWrittenAndHeldForTheChosenPrinter) {
    ASSERT_TRUE(server_.addPrinter("second"));
    writePrintInfo({{"dmFields", "4352"}, {"dmCopies", "1"}, {"dmDuplex", "1"}});
    DialogRequest seen;
    // Replaces the dialog so no window opens; it records the request and answers as if the user
    // chose "second", 3 copies, duplex 3, collation and bin 4.
    setPrintDialog([&](const DialogRequest& r) {
        seen = r;
        DialogOutcome out;
        out.accepted = true;
        out.printer = "second";
        out.chosen.copies = 3;
        out.chosen.duplex = 3;
        out.chosen.collate = 1;
        out.chosen.defaultSource = 4;
        return out;
    });
    char chosen[kPrinterNameBufferSize];
    // Filled with spaces so the check below proves a terminated name was written, not leftover
    // bytes.
    std::memset(chosen, ' ', sizeof chosen);
    int16_t bin = 0;
    ASSERT_EQ(setDevPropWDlg(pcf_.c_str(), "qvtest", nullptr, chosen, &bin, buffer_), 1) << error(buffer_);
    EXPECT_EQ(seen.printer, "qvtest");
    EXPECT_EQ(seen.initial.copies, 1);
    EXPECT_EQ(seen.initial.duplex, 1);
    EXPECT_EQ(std::string(chosen), "second");
    EXPECT_EQ(bin, 4);
    // Choices go to kUserSelection while kPrintInfo keeps its values.
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmCopies", ""), "3");
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmDuplex", ""), "3");
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmDefaultSource", ""), "4");
    EXPECT_EQ(ini::readString(pcf_, kPrintInfo, "dmCopies", ""), "1");  // the server's settings stay
    struct stat lock {};
    // stat failing means no lock file remains after the call.
    EXPECT_NE(::stat((pcf_ + ".lock").c_str(), &lock), 0) << "a lock file is left beside the settings file";
    // Choices are held for the printer the dialog returned: duplex 3 comes out as
    // two-sided-short-edge and bin 4 as the manual source.
    auto attrs = printHeld("second");
    EXPECT_EQ(attrs["copies"], "3");
    EXPECT_EQ(attrs["sides"], "two-sided-short-edge");
    EXPECT_EQ(attrs["media-col"], "{media-source=manual}");

    // Cancel: 0, nothing written.
    setPrintDialog([](const DialogRequest&) { return DialogOutcome{}; });
    std::memset(buffer_, 0, sizeof buffer_);
    // A default DialogOutcome is not accepted, so the call reports a cancel and returns 0.
    EXPECT_EQ(setDevPropWDlg(pcf_.c_str(), "qvtest", nullptr, chosen, &bin, buffer_), 0);
    EXPECT_NE(error(buffer_).find("cancelled"), std::string::npos);
    // Restores the default dialog for later tests.
    setPrintDialog(nullptr);
}

// Without a settings file the dialog starts from the PPD's defaults and lists the server's single
// printer.
TEST_F(TillerCups, DialogWithoutSettingsFileStartsFromThePrinterDefaults) {
    DialogRequest seen;
    setPrintDialog([&](const DialogRequest& r) {
        seen = r;
        return DialogOutcome{};
    });
    char chosen[kPrinterNameBufferSize] = {};
    int16_t bin = 0;
    EXPECT_EQ(setDevPropWDlg((dir_ + "/gone.pcf").c_str(), "qvtest", nullptr, chosen, &bin, buffer_), 0);
    EXPECT_EQ(seen.initial.copies, 1);
    EXPECT_EQ(seen.initial.duplex, 1);     // the PPD's default: off
    EXPECT_EQ(seen.initial.paperSize, 1);  // Letter
    EXPECT_EQ(seen.printers, std::vector<std::string>{"qvtest"});
    setPrintDialog(nullptr);
}

// The default starts as qvtest, moves to another existing printer, and an unknown name fails
// without changing it.
TEST_F(TillerCups, DefaultPrinterIsTheUsersOwn) {
    ASSERT_TRUE(server_.addPrinter("other"));
    EXPECT_EQ(printers().defaultPrinter(), "qvtest");
    std::string error;
    ASSERT_TRUE(printers().setDefaultPrinter("other", error)) << error;
    EXPECT_EQ(printers().defaultPrinter(), "other");
    EXPECT_FALSE(printers().setDefaultPrinter("nosuch", error));
    EXPECT_EQ(printers().defaultPrinter(), "other");
}

}  // namespace
}  // namespace qv::tiller
