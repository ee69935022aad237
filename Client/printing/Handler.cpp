/*
 * Wraps the printer-property library calls made around one print. SetDevmode derives the
 * document's settings file, stores its path in AppState::gsPCFPath and applies it to a printer,
 * with or without the library's dialog. UnsetDevmode, UseManualCollate, SetPCFToUserProp and
 * ApplySettingsAgain all work on that stored path, so SetDevmode must run first. Each library call
 * gets a fresh zeroed buffer, and GetErrorString reads its text back. SetQVDefaultPrinter changes
 * the default printer and keeps a memo file of the user's own default until that default is set
 * again.
 */
#include "Client/printing/Handler.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "Client/core/ProgressLog.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniNumber.h"

namespace qv::printing {

namespace {

// The next search starts after the inserted text, so a replacement is never searched again:
// "a.pdf.pdf" becomes "a.pcf.pcf".
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Everything before the last '/', or "." when there is none: "/home/u/hive" gives "/home/u".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The device-mode buffer: freshly zeroed for each call into the library.
struct DevModeBuffer {
    // Zeroed so that GetErrorString, which drops zero bytes, returns only what the library wrote.
    uint8_t bytes[tiller::kDevModeBufferSize] = {};
};

}  // namespace

// Every occurrence is replaced, folder names included: "/tmp/a.pdf" gives "/tmp/a.pcf".
std::string SettingsPathOf(const std::string& documentPath) {
    return replaceAll(documentPath, ".pdf", ".pcf");
}

Handler::Handler(Dependencies deps) : deps_(std::move(deps)) {}

tiller::PrinterSystem& Handler::printers() const {
    return deps_.printers ? *deps_.printers : tiller::printers();
}

void Handler::reloadFlags() {
    setProp_ = deps_.settings->GetFlag(kSectionSettings, "SetProp", false);
    deps_.state->gbPrintCopyN = deps_.settings->GetFlag(kSectionViewer, "PrintCopyN", true);
}

// False both when the listing fails (why then holds the library's reason) and when the list is
// empty (why is set here).
bool Handler::printersInstalled(std::string& why) {
    std::vector<std::string> names;
    if (!printers().printerNames(names, why))
        return false;
    if (names.empty())
        why = "No printer is installed.";
    return !names.empty();
}

bool Handler::SetDevmode(const std::string& documentPath, std::string& printerName,
                         std::string& selectedPrinter, int16_t& paperBin, int32_t& fileMode,
                         bool& showDialog) {
    DevModeBuffer buffer;
    lastFailure_.clear();
    // fileMode 0 follows the SetProp flag, 1 keeps the existing settings file, and any other value
    // deletes it before the library is called.
    const bool keepFile = fileMode == 0 ? setProp_ : fileMode == 1;
    Trace("BEGIN - Handler.SetDevmode", 1);
    bool result = false;
    // step records the stage reached; an exception's message reports it as "Line <step>".
    int step = 0;
    try {
        step = 4;
        std::string why;
        if (!printersInstalled(why)) {
            Trace("Handler.SetDevmode - Printers.Count = 0");
            Trace("Handler.SetDevmode -- " + why);
            lastFailure_ = why;
            Trace("END - Handler.SetDevmode", -1);
            return false;
        }
        step = 5;
        deps_.state->gsPCFPath = SettingsPathOf(documentPath);
        if (!keepFile)
            ::unlink(deps_.state->gsPCFPath.c_str());
        step = 6;
        currentPrinter_ = printerName;
        int32_t rc = 0;
        char chosen[tiller::kPrinterNameBufferSize];
        // Spaces with a final NUL, so std::string(chosen) still ends at a NUL even when the
        // library writes nothing into it.
        std::fill(std::begin(chosen), std::end(chosen) - 1, ' ');
        chosen[tiller::kPrinterNameBufferSize - 1] = 0;
        int16_t bin = 0;
        if (showDialog) {
            step = 8;
            // The watch runs only for the span of the dialog call.
            if (deps_.watch)
                deps_.watch->startWatch();
            rc = tiller::setDevPropWDlg(deps_.state->gsPCFPath.c_str(), currentPrinter_.c_str(), owner_,
                                        chosen, &bin, buffer.bytes);
            if (deps_.watch)
                deps_.watch->stopWatch();
        } else {
            step = 9;
            rc = tiller::setDevProp(deps_.state->gsPCFPath.c_str(), currentPrinter_.c_str(), buffer.bytes);
        }
        // No pause for the printer to take the settings: the library keeps them in this
        // program and every job made here carries them, so they hold from this moment.
        step = 10;
        // rc 1 is success, and a printer and bin are reported only on the dialog path. For rc 0
        // the buffer holds the library's text, and a cancelled dialog leaves lastFailure_ empty so
        // the caller reports nothing. Any other rc returns false with no text.
        if (rc == 1) {
            selectedPrinter = showDialog ? std::string(chosen) : std::string();
            paperBin = showDialog ? bin : 0;
            result = true;
        } else if (rc == 0) {
            std::string text = GetErrorString(buffer.bytes, sizeof buffer.bytes);
            Trace("frmPreview.PrintProc.setDevProc -- " + text);
            if (text != tiller::kDialogCancelled)
                lastFailure_ = text;
        }
    } catch (const std::exception& e) {
        if (deps_.messages) {
            deps_.messages->show(
                std::string("Error SetDevmode - 0 : ") + e.what() + "\nLine " + std::to_string(step),
                MessageIcon::None);
        }
        result = false;
    }
    Trace("END - Handler.SetDevmode", -1);
    return result;
}

// Works on the settings file that SetDevmode last stored; rc -1 is not traced, and any other
// result traces the buffer's text.
void Handler::UnsetDevmode(const std::string& printerName, int32_t& /*reserved*/) {
    DevModeBuffer buffer;
    Trace("BEGIN - Handler.UnsetDevmode", 1);
    std::string why;
    if (!printersInstalled(why)) {
        Trace("Handler.UnsetDevmode - Printers.Count = 0");
    } else {
        int32_t rc = tiller::unsetDevProp(deps_.state->gsPCFPath.c_str(), printerName.c_str(), buffer.bytes);
        if (rc != -1)
            Trace("frmPreview.PrintProc.setDevProc -- " + GetErrorString(buffer.bytes, sizeof buffer.bytes));
    }
    Trace("END - Handler.UnsetDevmode", -1);
}

// Turns collated copies into a count that the caller prints as separate one-copy jobs. This
// happens only when the user's Collate value is "1" (absent counts as "0") and the settings file
// asks for collation. Example: dmCollate=1 and dmCopies=3 returns 3 and rewrites Print Info to
// dmCollate=0, dmCopies=1; otherwise the result is 0.
int32_t Handler::UseManualCollate() {
    Trace("BEGIN - Handler.UseManualCollate(...)", 1);
    int32_t result = 0;
    const std::string& pcf = deps_.state->gsPCFPath;
    try {
        std::string collate;
        if (!deps_.settings->ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "Collate",
                                               collate)) {
            collate = "0";
        }
        if (collate == "1") {
            // With PrintCopyN the kUserSelection section is read, otherwise kPrintInfo.
            const char* section = deps_.state->gbPrintCopyN ? tiller::kUserSelection : tiller::kPrintInfo;
            if (ini::readString(pcf, section, "dmCollate", "0") == "1") {
                std::string copies = ini::readString(pcf, section, "dmCopies", "0");
                auto parsed = ini::parseWholeNumber(copies);
                long long n = parsed.value_or(-1);
                // A non-number or a count outside 0..9999 is thrown as "Type mismatch" and
                // reported below, and the result stays 0.
                if (!parsed || n < 0 || n > 9999)
                    throw std::invalid_argument("Type mismatch");
                result = static_cast<int32_t>(n);
                ini::writeString(pcf, tiller::kPrintInfo, "dmCollate", "0");
                ini::writeString(pcf, tiller::kPrintInfo, "dmCopies", "1");
                // Copies the rest of the selection into Print Info, which again forces one
                // uncollated copy.
                SetPCFToUserProp();
            }
        }
    } catch (const std::exception& e) {
        const char* what = dynamic_cast<const std::invalid_argument*>(&e) ? "Type mismatch" : e.what();
        Trace(std::string("ERROR - Handler.UseManualCollate(...) - 13 : ") + what);
        if (deps_.messages)
            deps_.messages->show(std::string("13\n") + what, MessageIcon::Exclamation);
    }
    Trace("END - Handler.UseManualCollate(...)", -1);
    return result;
}

void Handler::SetPCFToUserProp() {
    Trace("BEGIN - SetPCFToUserProp(...)", 1);
    const std::string& pcf = deps_.state->gsPCFPath;
    // With an empty selection section, only the forced collate and copy values are written; a key
    // missing from a non-empty selection is copied as "0".
    const bool userChose = !ini::readSection(pcf, tiller::kUserSelection).empty();
    auto copy = [&](const char* key) {
        // Without a user selection the server's settings stay as they are.
        if (!userChose)
            return;
        ini::writeString(pcf, tiller::kPrintInfo, key,
                         ini::readString(pcf, tiller::kUserSelection, key, "0"));
    };
    // dmCollate and dmCopies are always set to 0 and 1, selection or not, so Print Info always
    // asks for one uncollated copy.
    copy("dmBitsPerPel");
    ini::writeString(pcf, tiller::kPrintInfo, "dmCollate", "0");
    copy("dmColor");
    ini::writeString(pcf, tiller::kPrintInfo, "dmCopies", "1");
    for (const char* key :
         {"dmDefaultSource", "dmDitherType", "dmDuplex", "dmFields", "dmOrientation", "dmPaperLength",
          "dmPaperWidth", "dmPaperSize", "dmPrintQuality", "dmDeviceName"}) {
        copy(key);
    }
    Trace("END - SetPCFToUserProp(...)", -1);
}

int32_t Handler::ApplySettingsAgain(const std::string& printerName) {
    DevModeBuffer buffer;
    // Uses a fresh buffer and discards its text, so only the library's return code reaches the
    // caller.
    return tiller::setDevProp(deps_.state->gsPCFPath.c_str(), printerName.c_str(), buffer.bytes);
}

// The injected path wins; otherwise the memo sits in the folder of the user's registry hive, e.g.
// "/home/u/.reg/user.dat" gives "/home/u/.reg/DefaultPrinter.restore".
std::string Handler::memoPath() const {
    if (!deps_.defaultPrinterMemo.empty())
        return deps_.defaultPrinterMemo;
    return folderOf(reg::HiveLocations::fromEnvironment().user) + "/DefaultPrinter.restore";
}

void Handler::SetQVDefaultPrinter(const std::string& deviceName) {
    const std::string memo = memoPath();
    std::ifstream in(memo);
    std::string remembered;
    // getline fails on a missing or empty file, so only a file with at least one line, even an
    // empty line, counts as a memo.
    const bool haveMemo = static_cast<bool>(std::getline(in, remembered));
    in.close();
    if (!haveMemo) {
        // Remember the user's own default before the first change, so it is put back
        // even when the program ends before it restores it. An empty line: the user
        // had no default printer.
        std::string current = GetOwnDefaultPrinter();
        // No memo is written when the default already is the target, because there would be
        // nothing to put back.
        if (current != deviceName)
            std::ofstream(memo, std::ios::trunc) << current << "\n";
    }
    std::string error;
    // After the remembered printer is set again the memo is deleted; after a failure it stays.
    // Example: with own default A, printing on B writes A to the memo and sets B; the later call
    // with A sets A and deletes the memo.
    if (!printers().setDefaultPrinter(deviceName, error)) {
        Trace("ERROR - Handler.SetQVDefaultPrinter(...) - 0 : " + error);
        if (deps_.messages)
            deps_.messages->show("0\n" + error, MessageIcon::Exclamation);
    } else if (haveMemo && remembered == deviceName) {
        ::unlink(memo.c_str());
    }
    Trace("END - Handler.SetQVDefaultPrinter(...)");
}

std::string Handler::GetDefaultPrinter() {
    return printers().defaultPrinter();
}

std::string Handler::GetOwnDefaultPrinter() {
    return printers().ownDefaultPrinter();
}

// Does nothing without a memo. The memo is deleted even when setting the printer fails, so the
// same entry is not replayed at every start.
void Handler::RestoreDefaultPrinterAfterCrash() {
    std::ifstream in(memoPath());
    std::string remembered;
    if (!std::getline(in, remembered))
        return;
    in.close();
    Trace("Handler.RestoreDefaultPrinterAfterCrash -- default printer back to " +
          (remembered.empty() ? std::string("none") : remembered));
    SetQVDefaultPrinter(remembered);
    ::unlink(memoPath().c_str());
}

// Concatenates every non-zero byte of the whole buffer, so pieces separated by zeros are joined:
// "ab\0\0cd" gives "abcd". A null buffer gives a fixed text.
std::string Handler::GetErrorString(const uint8_t* buffer, std::size_t size) {
    Trace("BEGIN - Handler.GetErrorString()", 1);
    std::string text;
    if (buffer) {
        for (std::size_t i = 0; i < size; ++i) {
            if (buffer[i] != 0)
                text.push_back(static_cast<char>(buffer[i]));
        }
    } else {
        Trace("ERROR - Handler.GetErrorString(...) - 999 : Unknow error !", -1);
        return "Unknow error in GetErrorString function";
    }
    Trace("END - Handler.GetErrorString(...)", -1);
    return text;
}

}  // namespace qv::printing
