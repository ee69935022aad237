// The job's printer settings around one print: SetDevmode / UnsetDevmode through the
// printer-property library, manual collation, the user's default printer.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Client/printing/tests/PrintingFixture.h"
#include "platform/ini/IniFile.h"
#include "platform/tiller/Tiller.h"

namespace qv::printing::test {
namespace {

using HandlerTest = PrintingTest;

bool exists(const std::string& path) {
    // Checks only that the file exists, not whether it can be read.
    return ::access(path.c_str(), F_OK) == 0;
}

TEST_F(HandlerTest, UseManualCollateFollowsRegistryAndSettingsFile) {
    struct Case {
        const char* name;
        const char* collate;  // registry "Collate" (nullptr: absent)
        bool printCopyN;
        std::vector<std::pair<std::string, std::string>> printInfo, userSelection;
        int expected;
        const char* copiesAfter;  // "Print Info" dmCopies afterwards
    };
    // Worked case two: registry Collate 1 with dmCollate 1 and dmCopies 3 returns 3 and rewrites
    // the file to one copy with dmCollate 0, so each of the 3 jobs prints a single copy. With
    // Collate absent or 0, or a file that does not collate, the result is 0 and the copies stay 3.
    // With the dialog on, the user's selection (collate, 2 copies) overrides the file's (0, 1).
    const Case cases[] = {
        {"Collate absent", nullptr, false, {{"dmCollate", "1"}, {"dmCopies", "3"}}, {}, 0, "3"},
        {"Collate 1, file collates 3 copies",
         "1",
         false,
         {{"dmCollate", "1"}, {"dmCopies", "3"}},
         {},
         3,
         "1"},
        {"Collate 1, file does not collate", "1", false, {{"dmCollate", "0"}, {"dmCopies", "3"}}, {}, 0, "3"},
        {"Collate 0", "0", false, {{"dmCollate", "1"}, {"dmCopies", "3"}}, {}, 0, "3"},
        {"dialog on: the user's choice counts",
         "1",
         true,
         {{"dmCollate", "0"}, {"dmCopies", "1"}},
         {{"dmCollate", "1"}, {"dmCopies", "2"}},
         2,
         "1"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Cleared each round so one case's registry value cannot leak into the next; the "absent"
        // case depends on this.
        registry_->deleteValue(reg::Root::CurrentUser, kUserSettingsKey, "Collate");
        if (c.collate)
            setFlag(kSectionSettings, "Collate", c.collate);
        // ++n gives every case its own job, so the settings files do not collide.
        std::string pdf = makeJob("collate" + std::to_string(++n), 1, c.printInfo);
        state_.gsPCFPath = SettingsPathOf(pdf);
        for (const auto& [k, v] : c.userSelection)
            ini::writeString(state_.gsPCFPath, tiller::kUserSelection, k, v);
        state_.gbPrintCopyN = c.printCopyN;
        EXPECT_EQ(handler_->UseManualCollate(), c.expected) << c.name;
        EXPECT_EQ(ini::readString(state_.gsPCFPath, tiller::kPrintInfo, "dmCopies", ""), c.copiesAfter)
            << c.name;
        // dmCollate is checked only where manual collation was chosen.
        if (c.expected > 0) {
            EXPECT_EQ(ini::readString(state_.gsPCFPath, tiller::kPrintInfo, "dmCollate", ""), "0");
        }
    }
    EXPECT_TRUE(logHas("BEGIN - Handler.UseManualCollate(...)"));
}

TEST_F(HandlerTest, UseManualCollateWithCopiesThatAreNotANumber) {
    setFlag(kSectionSettings, "Collate", "1");
    std::string pdf = makeJob("bad", 1, {{"dmCollate", "1"}, {"dmCopies", "three"}});
    state_.gsPCFPath = SettingsPathOf(pdf);
    state_.gbPrintCopyN = false;
    // A copies value that is not a number yields 0 and one message to the user, and the error is
    // logged with its code.
    EXPECT_EQ(handler_->UseManualCollate(), 0);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_TRUE(logHas("ERROR - Handler.UseManualCollate(...) - 13 : Type mismatch"));
}

TEST_F(HandlerTest, SetPCFToUserPropCopiesTheUsersChoice) {
    std::string pdf = makeJob("copy", 1, {{"dmFields", "4352"}, {"dmDuplex", "1"}, {"dmCopies", "4"}});
    state_.gsPCFPath = SettingsPathOf(pdf);
    // Without a user selection the server's settings stay (only copies and collation change).
    handler_->SetPCFToUserProp();
    EXPECT_EQ(ini::readString(state_.gsPCFPath, tiller::kPrintInfo, "dmDuplex", ""), "1");
    EXPECT_EQ(ini::readString(state_.gsPCFPath, tiller::kPrintInfo, "dmFields", ""), "4352");
    EXPECT_EQ(ini::readString(state_.gsPCFPath, tiller::kPrintInfo, "dmCopies", ""), "1");
    ini::writeString(state_.gsPCFPath, tiller::kUserSelection, "dmDuplex", "3");
    ini::writeString(state_.gsPCFPath, tiller::kUserSelection, "dmDeviceName", "qvtest");
    handler_->SetPCFToUserProp();
    EXPECT_EQ(ini::readString(state_.gsPCFPath, tiller::kPrintInfo, "dmDuplex", ""), "3");
    EXPECT_EQ(ini::readString(state_.gsPCFPath, tiller::kPrintInfo, "dmDeviceName", ""), "qvtest");
    EXPECT_EQ(ini::readString(state_.gsPCFPath, tiller::kPrintInfo, "dmFields", ""), "0");
}

// The settings are held in the program and go with the next job: nothing to wait for.
TEST_F(HandlerTest, SetDevmodeAppliesTheFileWithoutWaiting) {
    std::string pdf = makeJob("job", 2, {{"dmFields", "4352"}, {"dmCopies", "2"}, {"dmDuplex", "2"}});
    std::string printer = "qvtest", selected = "unchanged";
    int16_t bin = 7;
    int32_t fileMode = 1;
    bool dialog = false;
    // The difference in slept time must be 0, which proves SetDevmode did not sleep.
    const uint64_t before = clock_.totalSleptMs();
    ASSERT_TRUE(handler_->SetDevmode(pdf, printer, selected, bin, fileMode, dialog));
    EXPECT_EQ(clock_.totalSleptMs() - before, 0u);
    EXPECT_EQ(state_.gsPCFPath, SettingsPathOf(pdf));
    EXPECT_TRUE(exists(state_.gsPCFPath));
    tiller::JobOptions held = tiller::heldOptions("qvtest");
    // The file's dmDuplex 2 is expected to be held for the printer as the "sides" option
    // two-sided-long-edge.
    EXPECT_NE(std::find(held.begin(), held.end(), tiller::JobOption("sides", "two-sided-long-edge")),
              held.end());
    int32_t reserved = 0;
    handler_->UnsetDevmode("qvtest", reserved);
    // UnsetDevmode must leave no options held for the printer.
    EXPECT_TRUE(tiller::heldOptions("qvtest").empty());
    EXPECT_TRUE(logHas("BEGIN - Handler.SetDevmode"));
    EXPECT_TRUE(logHas("END - Handler.UnsetDevmode"));
}

TEST_F(HandlerTest, FileModeZeroWithSetPropOffDropsTheFileBeforeTheDialog) {
    std::string pdf = makeJob("nodlg", 1, {{"dmCopies", "5"}});
    handler_->setSetPropFlag(false);
    tiller::DialogRequest seen;
    // The hook records the request and returns a default outcome, which the test treats as a
    // cancel.
    tiller::setPrintDialog([&](const tiller::DialogRequest& r) {
        seen = r;
        return tiller::DialogOutcome{};  // cancelled
    });
    std::string printer = "qvtest", selected;
    int16_t bin = 0;
    int32_t fileMode = 0;
    bool dialog = true;
    EXPECT_FALSE(handler_->SetDevmode(pdf, printer, selected, bin, fileMode, dialog));
    // With fileMode 0 and SetProp off, the dialog starts from the printer's own settings and the
    // job's settings file is removed.
    EXPECT_EQ(seen.initial.copies, 1);  // the printer's own settings, not the file's 5
    EXPECT_FALSE(exists(SettingsPathOf(pdf)));
    EXPECT_EQ(handler_->lastFailure(), "");  // a cancel is nothing to report
    EXPECT_TRUE(logHas("frmPreview.PrintProc.setDevProc -- The print dialog was cancelled"));
}

TEST_F(HandlerTest, GetErrorStringDropsNuls) {
    uint8_t zero[tiller::kDevModeBufferSize] = {};
    EXPECT_EQ(Handler::GetErrorString(zero, sizeof zero), "");
    uint8_t text[8] = {'a', 0, 'b', 'c', 0, 0, 'd', 0};
    // NUL bytes anywhere are skipped rather than ending the text: a,0,b,c,0,0,d,0 gives "abcd".
    EXPECT_EQ(Handler::GetErrorString(text, sizeof text), "abcd");
}

TEST_F(HandlerTest, DefaultPrinterChangeIsRememberedUntilPutBack) {
    ASSERT_TRUE(server_->addPrinter("other"));
    // The memo exists only while the default printer differs from the user's own.
    const std::string memo = folder_ + "/DefaultPrinter.restore";
    EXPECT_EQ(handler_->GetDefaultPrinter(), "qvtest");
    handler_->SetQVDefaultPrinter("other");
    EXPECT_EQ(handler_->GetDefaultPrinter(), "other");
    EXPECT_TRUE(exists(memo));
    handler_->SetQVDefaultPrinter("qvtest");
    EXPECT_EQ(handler_->GetDefaultPrinter(), "qvtest");
    EXPECT_FALSE(exists(memo));

    // A crash between the two calls: the next start puts the user's default back.
    handler_->SetQVDefaultPrinter("other");
    // A memo left behind by a crash puts the user's default back and is deleted. The second call
    // finds no memo and changes nothing.
    handler_->RestoreDefaultPrinterAfterCrash();
    EXPECT_EQ(handler_->GetDefaultPrinter(), "qvtest");
    EXPECT_FALSE(exists(memo));
    handler_->RestoreDefaultPrinterAfterCrash();  // nothing to do
    EXPECT_EQ(handler_->GetDefaultPrinter(), "qvtest");
}

class NoPrinterTest : public PrintingTest {
  protected:
    // Starts the test CUPS server with options under which the tests below expect no printer at
    // all.
    NoPrinterTest() : PrintingTest(testsupport::CupsServer::Options{{}, "", "", false}) {}
};

TEST_F(NoPrinterTest, SetDevmodeRefusesWithoutPrinters) {
    std::string pdf = makeJob("none", 1, {{"dmCopies", "2"}});
    std::string printer, selected;
    int16_t bin = 0;
    int32_t fileMode = 1;
    bool dialog = false;
    // Without printers SetDevmode fails with a message for the user, and GetDefaultPrinter gives
    // "". UnsetDevmode with an empty name only logs the zero count.
    EXPECT_FALSE(handler_->SetDevmode(pdf, printer, selected, bin, fileMode, dialog));
    EXPECT_TRUE(logHas("Handler.SetDevmode - Printers.Count = 0"));
    EXPECT_EQ(handler_->lastFailure(), "No printer is installed.");
    EXPECT_EQ(handler_->GetDefaultPrinter(), "");
    int32_t reserved = 0;
    handler_->UnsetDevmode("", reserved);
    EXPECT_TRUE(logHas("Handler.UnsetDevmode - Printers.Count = 0"));
}

}  // namespace
}  // namespace qv::printing::test
