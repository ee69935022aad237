// The "Print" dialog of the printer-property library, on the offscreen platform with a
// private CUPS server: pre-filled from the job settings, its choices written back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "platform/ini/IniFile.h"
#include "platform/tiller/qt/PrintPropertiesDialog.h"
#include "tests/support/cups/CupsServer.h"

namespace qv::tiller {
namespace {

// Each test gets its own CUPS server with a printer named second added, so that the first test can
// switch printers.
class PrintDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        ASSERT_TRUE(server_.addPrinter("second"));
        pcf_ = server_.folder() + "/job.pcf";
        // Makes setDevPropWDlg in the tests show PrintPropertiesDialog.
        installQtPrintDialog();
    }
    // Runs `act` on the dialog as soon as it is shown.
    void whenShown(std::function<void(PrintPropertiesDialog*)> act) {
        // A zero-delay timer fires only once the event loop runs, which is inside the dialog's
        // exec(). whenShown must therefore be called before setDevPropWDlg, and `act` must close
        // the dialog, or exec() never returns. An ASSERT failure here leaves only the lambda, not
        // the test.
        QTimer::singleShot(0, [act] {
            auto* dlg = qobject_cast<PrintPropertiesDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            act(dlg);
        });
    }
    testsupport::CupsServer server_;
    std::string pcf_;
    // setDevPropWDlg's last argument. On failure the tests print it as text, so it holds an error
    // message then.
    uint8_t buffer_[kDevModeBufferSize] = {};
};

// The job settings go into the PrintInfo section of the settings file, using the same 0x9103 mask
// as in DevModeTest. The dialog should show them.
TEST_F(PrintDialogTest, PrefilledFromPrintInfoAndOkWritesUserSelection) {
    for (auto [k, v] : {std::pair{"dmFields", "37123"},
                        {"dmCopies", "2"},
                        {"dmCollate", "0"},
                        {"dmDuplex", "2"},
                        {"dmOrientation", "2"},
                        {"dmPaperSize", "9"}}) {
        ASSERT_TRUE(ini::writeString(pcf_, kPrintInfo, k, v));
    }
    whenShown([](PrintPropertiesDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Print");
        EXPECT_EQ(dlg->findChild<QComboBox*>("cboPrinter")->currentText(), "qvtest");
        EXPECT_EQ(dlg->findChild<QSpinBox*>("spnCopies")->value(), 2);
        EXPECT_FALSE(dlg->findChild<QCheckBox*>("chkCollate")->isChecked());
        EXPECT_EQ(dlg->findChild<QComboBox*>("cboSides")->currentData().toInt(), 2);
        EXPECT_EQ(dlg->findChild<QComboBox*>("cboOrientation")->currentData().toInt(), 2);
        EXPECT_EQ(dlg->findChild<QComboBox*>("cboPaper")->currentData().toInt(), 9);
        // The user picks the second printer, three copies, short-edge binding.
        auto* printer = dlg->findChild<QComboBox*>("cboPrinter");
        // Switching printers reloads the sides list, so the short-edge choice has to be set after
        // the switch.
        printer->setCurrentIndex(printer->findText("second"));
        dlg->findChild<QSpinBox*>("spnCopies")->setValue(3);
        auto* sides = dlg->findChild<QComboBox*>("cboSides");
        sides->setCurrentIndex(sides->findData(3));
        dlg->findChild<QPushButton*>("cmdOK")->click();
    });
    char chosen[kPrinterNameBufferSize] = {};
    int16_t bin = -1;
    // 1 means OK. Bin 0 means the source was left at the printer's choice. The choices then appear
    // in the UserSelection section and among the options held for the chosen printer.
    ASSERT_EQ(setDevPropWDlg(pcf_.c_str(), "qvtest", nullptr, chosen, &bin, buffer_), 1)
        << reinterpret_cast<char*>(buffer_);
    EXPECT_STREQ(chosen, "second");
    EXPECT_EQ(bin, 0);
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmCopies", ""), "3");
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmDuplex", ""), "3");
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmOrientation", ""), "2");
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmPaperSize", ""), "9");
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmDeviceName", ""), "second");
    JobOptions held = heldOptions("second");
    EXPECT_NE(std::find(held.begin(), held.end(), JobOption("sides", "two-sided-short-edge")), held.end());
    EXPECT_NE(std::find(held.begin(), held.end(), JobOption("copies", "3")), held.end());
}

// A custom paper size of the job survives OK, and a tray of the printer's own is
// chosen by its code from 256 on and printed from.
TEST_F(PrintDialogTest, CustomSizeAndThePrintersOwnTrayRoundTrip) {
    // 526 = 512 + 14, the flags for default source, paper size, length and width. The custom 100 x
    // 150mm size should come back unchanged after OK.
    ASSERT_TRUE(server_.addPrinterWithTrays("trays")) << server_.error();
    for (auto [k, v] : {std::pair{"dmFields", "526"},
                        {"dmPaperSize", "0"},
                        {"dmPaperWidth", "1000"},
                        {"dmPaperLength", "1500"}}) {
        ASSERT_TRUE(ini::writeString(pcf_, kPrintInfo, k, v));
    }
    std::string trayName;
    int trayBin = 0;
    whenShown([&](PrintPropertiesDialog* dlg) {
        auto* paper = dlg->findChild<QComboBox*>("cboPaper");
        EXPECT_EQ(paper->currentData().toInt(), 0);
        EXPECT_TRUE(paper->currentText().contains("custom_100x150mm")) << paper->currentText().toStdString();
        auto* source = dlg->findChild<QComboBox*>("cboSource");
        for (int i = 0; i < source->count(); ++i) {
            // Picks the first of the printer's own trays, whose code is at least kFirstPrinterBin.
            // It records the tray's keyword and code to compare with what is written back.
            if (source->itemData(i).toInt() >= kFirstPrinterBin) {
                source->setCurrentIndex(i);
                trayName = source->itemData(i, PrintPropertiesDialog::kKeywordRole).toString().toStdString();
                trayBin = source->itemData(i).toInt();
                break;
            }
        }
        dlg->findChild<QPushButton*>("cmdOK")->click();
    });
    char chosen[kPrinterNameBufferSize] = {};
    int16_t bin = 0;
    ASSERT_EQ(setDevPropWDlg(pcf_.c_str(), "trays", nullptr, chosen, &bin, buffer_), 1)
        << reinterpret_cast<char*>(buffer_);
    // Checked only after setDevPropWDlg has returned, because the dialog must be closed either
    // way.
    ASSERT_FALSE(trayName.empty()) << "the dialog offers none of the printer's own trays";
    EXPECT_EQ(bin, trayBin);
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmPaperSize", ""), "0");
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmPaperWidth", ""), "1000");
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmPaperLength", ""), "1500");
    EXPECT_EQ(ini::readString(pcf_, kUserSelection, "dmDefaultSource", ""), std::to_string(trayBin));
    JobOptions held = heldOptions("trays");
    EXPECT_NE(std::find(held.begin(), held.end(), JobOption("media-source", trayName)), held.end());
}

// The dialog speaks the user's language, and paper sizes and trays are shown by the names
// the printer's driver gives them, in that language where the driver has it, with the
// CUPS keyword underneath.
TEST_F(PrintDialogTest, PaperAndTraysShowTheDriversNamesInTheUsersLanguage) {
    ASSERT_TRUE(server_.addPrinterWithDriver("laserps", "postscript-hp:0/ppd/hplip/HP/hp-laserjet_4250-ps.ppd"))
        << server_.error() << " (the driver comes with the Debian package printer-driver-postscript-hp)";
    // LANG is changed for each case and restored at the end. The dialog reads the language when it
    // is built, so each case gets its own dialog and texts.
    const char* saved = std::getenv("LANG");
    const std::string savedLang = saved ? saved : "";
    struct Case {
        const char* lang;
        const char* letter;    // the name of na_letter_8.5x11in
        const char* envelope;  // the name of the envelope-feeder tray
        const char* title;     // the dialog's own words
        const char* source;
        const char* cancel;
    };
    // fr_CA has no texts of its own and is expected to show the French ones.
    const Case cases[] = {
        {"fr_CA.UTF-8", "Lettre", "Bac à enveloppes", "Imprimer", "Choix de l'imprimante", "Annuler"},
        {"fr_FR.UTF-8", "Lettre", "Bac à enveloppes", "Imprimer", "Choix de l'imprimante", "Annuler"},
        {"C", "Letter", "Envelope Feeder", "Print", "Printer's choice", "Cancel"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        ::setenv("LANG", c.lang, 1);
        std::string letter, envelope, chosenKeyword, title, automatic, cancel;
        whenShown([&](PrintPropertiesDialog* dlg) {
            title = dlg->windowTitle().toStdString();
            cancel = dlg->findChild<QPushButton*>("cmdCancel")->text().toStdString();
            auto* paper = dlg->findChild<QComboBox*>("cboPaper");
            for (int i = 0; i < paper->count(); ++i) {
                if (paper->itemData(i, PrintPropertiesDialog::kKeywordRole).toString() == "na_letter_8.5x11in")
                    letter = paper->itemText(i).toStdString();
            }
            auto* source = dlg->findChild<QComboBox*>("cboSource");
            // Item 0 of the source list is always the printer's choice.
            automatic = source->itemText(0).toStdString();
            for (int i = 0; i < source->count(); ++i) {
                if (source->itemData(i, PrintPropertiesDialog::kKeywordRole).toString() == "envelope-feeder") {
                    envelope = source->itemText(i).toStdString();
                    source->setCurrentIndex(i);
                }
            }
            // The tooltip holds the CUPS keyword, whatever the item's label is.
            chosenKeyword = source->currentData(Qt::ToolTipRole).toString().toStdString();
            dlg->findChild<QPushButton*>("cmdOK")->click();
        });
        char chosen[kPrinterNameBufferSize] = {};
        int16_t bin = 0;
        ASSERT_EQ(setDevPropWDlg(pcf_.c_str(), "laserps", nullptr, chosen, &bin, buffer_), 1)
            << reinterpret_cast<char*>(buffer_);
        EXPECT_EQ(letter, c.letter);
        EXPECT_EQ(envelope, c.envelope);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(automatic, c.source);
        EXPECT_EQ(cancel, c.cancel);
        EXPECT_EQ(chosenKeyword, "envelope-feeder");
        // The choice reaches the printer by its keyword, whatever it was called.
        JobOptions held = heldOptions("laserps");
        EXPECT_NE(std::find(held.begin(), held.end(), JobOption("media-source", "envelope-feeder")), held.end());
    }
    if (saved)
        ::setenv("LANG", savedLang.c_str(), 1);
    else
        ::unsetenv("LANG");
}

// Cancel makes setDevPropWDlg return 0 and leaves the UserSelection section absent or empty.
TEST_F(PrintDialogTest, CancelReturnsZeroAndWritesNothing) {
    whenShown([](PrintPropertiesDialog* dlg) { dlg->findChild<QPushButton*>("cmdCancel")->click(); });
    char chosen[kPrinterNameBufferSize] = {};
    int16_t bin = 0;
    EXPECT_EQ(setDevPropWDlg(pcf_.c_str(), "qvtest", nullptr, chosen, &bin, buffer_), 0);
    EXPECT_TRUE(ini::readSection(pcf_, kUserSelection).empty());
}

}  // namespace
}  // namespace qv::tiller

int main(int argc, char** argv) {
    // The QApplication is created before the tests run, because the dialog's widgets need it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
