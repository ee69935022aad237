// Job settings against printer drivers that Debian ships: the paper tray and size of a
// job reach the driver's own output (a PCL paper-source command, a PostScript InputSlot
// feature), on queues of a private print server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/ini/IniFile.h"
#include "platform/tiller/Tiller.h"
#include "tests/support/cups/CupsServer.h"

namespace qv::tiller {
namespace {

using testsupport::CupsServer;

constexpr const char* kHpcupsLaser = "drv:///hpcups.drv/hp-laserjet_4250-pcl3.ppd";
constexpr const char* kHpcupsOfficejet = "drv:///hpcups.drv/hp-officejet_pro_8600.ppd";
constexpr const char* kPostScriptLaser = "postscript-hp:0/ppd/hplip/HP/hp-laserjet_4250-ps.ppd";
// Trays named Upper ("Multipurpose Tray"), Lower, LargeCapacity ("Lower Cassette") and Envelope.
constexpr const char* kPostScriptLaser4 = "postscript-hp:0/ppd/hplip/HP/hp-laserjet_4-ps.ppd";
// An Epson photo printer whose manual feeds are InputSlot Velvet ("Manual Sheet Guide")
// and Matte ("Manual Feed (Front)"): only their names say what they are.
constexpr const char* kGutenprintPhoto = "gutenprint.5.3://escp2-r2000/expert";
// A French description: InputSlot MF1 "Alimentation manuelle", PF750 "Magasin de grande
// capacit<E9>" (ISO 8859-1 in hexadecimal), PF700A.."Magasin 1"...
constexpr const char* kKyoceraFrench = "openprinting-ppds:0/ppd/openprinting/Kyocera/fr/Kyocera_CS-C2525E_fr.ppd";

class RealDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        dir_ = server_.folder() + "/job";
        ::mkdir(dir_.c_str(), 0755);
        pdf_ = dir_ + "/doc.pdf";
        ASSERT_TRUE(testsupport::writeTestPdf(pdf_, 1));
    }
    void addQueue(const std::string& name, const char* model, const char* package) {
        ASSERT_TRUE(server_.addPrinterWithDriver(name, model))
            << server_.error() << " (the driver comes with the Debian package " << package << ")";
    }
    // Holds the settings for the printer, prints the document and returns the driver's output.
    std::string printWith(const std::string& printer,
                          const std::vector<std::pair<std::string, std::string>>& keys) {
        const std::string pcf = dir_ + "/" + printer + "-" + std::to_string(++jobs_) + ".pcf";
        for (const auto& [k, v] : keys)
            EXPECT_TRUE(ini::writeString(pcf, kPrintInfo, k, v));
        uint8_t buffer[kDevModeBufferSize] = {};
        EXPECT_EQ(setDevProp(pcf.c_str(), printer.c_str(), buffer), 1) << reinterpret_cast<char*>(buffer);
        const std::size_t before = server_.outputs().size();
        SubmitResult r = printers().submitFile(printer, pdf_, "doc", heldOptions(printer));
        EXPECT_GT(r.jobId, 0) << r.error;
        EXPECT_EQ(CupsServer::waitForJobEnd(r.jobId, 60000), 9) << "job " << r.jobId << " did not complete";
        unsetDevProp(pcf.c_str(), printer.c_str(), buffer);
        if (!server_.waitForOutputs(before + 1, 60000))
            return {};
        return testsupport::readWholeFile(server_.outputs()[before]);
    }
    static bool contains(const std::string& output, const std::string& what) {
        return output.find(what) != std::string::npos;
    }
    struct TrayCase {
        const char* printer;
        const char* bin;
        std::vector<std::string> expected;  // in the driver's output
        std::string absent;                 // never in it ("" for no check)
    };
    // Prints an A4 job from each bin and looks for the driver's commands in its output.
    void checkTrays(const std::vector<TrayCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.printer) + " bin " + c.bin);
            std::string out =
                printWith(c.printer, {{"dmFields", "514"}, {"dmPaperSize", "9"}, {"dmDefaultSource", c.bin}});
            ASSERT_FALSE(out.empty());
            for (const auto& e : c.expected)
                EXPECT_TRUE(contains(out, e)) << "missing: " << e;
            if (!c.absent.empty()) {
                EXPECT_FALSE(contains(out, c.absent)) << "present: " << c.absent;
            }
        }
    }

    CupsServer server_;
    std::string dir_, pdf_;
    int jobs_ = 0;
};

// The Windows bins "upper", "lower", "manual" and "envelope" land on the tray of the same
// meaning, whatever the driver calls its trays; the paper size goes with them.
TEST_F(RealDriver, PaperBinReachesTheDriversTrayCommand) {
    addQueue("laserpcl", kHpcupsLaser, "printer-driver-hpcups");
    addQueue("officejet", kHpcupsOfficejet, "printer-driver-hpcups");
    addQueue("laserps", kPostScriptLaser, "printer-driver-postscript-hp");
    const std::string esc = "\x1b";
    checkTrays({
        // PCL paper source: 1 upper, 4 lower, 2 manual, 6 envelope, 7 automatic.
        {"laserpcl", "2", {esc + "&l4h"}, esc + "&l7h"},
        {"laserpcl", "4", {esc + "&l2h"}, ""},
        {"officejet", "2", {esc + "&l4H"}, esc + "&l7H"},
        {"officejet", "1", {esc + "&l1H"}, ""},
        {"laserps", "2", {"%%BeginFeature: *InputSlot Tray_2", "/PageSize [595 842]"}, "*InputSlot Auto"},
        {"laserps", "4", {"%%BeginFeature: *InputSlot Tray1_Man"}, ""},
        {"laserps", "5", {"%%BeginFeature: *InputSlot EnvelopeFeeder"}, ""},
    });
}

// Trays whose keywords say nothing of what they are are chosen by what the driver calls
// them; a bin the printer has no tray for leaves the tray to the printer.
TEST_F(RealDriver, PaperBinFollowsTheDriversTrayNames) {
    addQueue("laser4", kPostScriptLaser4, "printer-driver-postscript-hp");
    addQueue("photo", kGutenprintPhoto, "printer-driver-gutenprint");
    addQueue("kyocera", kKyoceraFrench, "openprinting-ppds");
    // Epson remote-mode paper path ("PP"): 03 00 the manual sheet guide, 01 ff the
    // printer's own choice. Paper width (ESC ( S) in 1/720 inch: 5950 for A4.
    const std::string epsonA4 = std::string("\x1b(S\x08\x00\x3e\x17\x00\x00", 9);
    checkTrays({
        {"laser4", "4", {"%%BeginFeature: *InputSlot Upper"}, ""},  // "Multipurpose Tray"
        {"laser4", "2", {"%%BeginFeature: *InputSlot Lower"}, ""},
        {"laser4", "5", {"%%BeginFeature: *InputSlot Envelope"}, ""},
        {"photo", "4", {std::string("PP\x03\x00\x00\x03\x00", 7), epsonA4}, ""},
        {"photo", "2", {std::string("PP\x03\x00\x00\x01\xff", 7)}, ""},
        {"kyocera", "4", {"%%BeginFeature: *InputSlot MF1"}, ""},
        {"kyocera", "11", {"%%BeginFeature: *InputSlot PF750"}, ""},
        // No tray says "lower": the printer's default tray, not one the mapping guessed.
        {"kyocera", "2", {"%%BeginFeature: *InputSlot PF700A"}, "%%BeginFeature: *InputSlot PF700B"},
    });
}

// A custom paper size goes to the driver as its own custom page size.
TEST_F(RealDriver, CustomSizeUsesTheDriversCustomPage) {
    addQueue("laserps", kPostScriptLaser, "printer-driver-postscript-hp");
    std::string out = printWith(
        "laserps", {{"dmFields", "14"}, {"dmPaperSize", "0"}, {"dmPaperWidth", "1000"}, {"dmPaperLength", "2000"}});
    EXPECT_TRUE(contains(out, "%%BeginFeature: *CustomPageSize True")) << out.substr(0, 2000);
    EXPECT_TRUE(contains(out, "%%BoundingBox: 0 0 283 566")) << out.substr(0, 2000);  // 100 x 200 mm
}

}  // namespace
}  // namespace qv::tiller
