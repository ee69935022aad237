/*
 * Holds the job options built from a section of a settings file for each printer, with the
 * sentences that tell the user what the printer cannot honour, in two process-wide maps keyed by
 * printer name without case. setDevProp and setDevPropWDlg both end in holdSection, which reads
 * the section, asks the printer system for capabilities and maps the fields with toJobOptions.
 * unsetDevProp erases both entries, and heldOptions and heldNotices read them. Each failure goes
 * to diag and, as text, into the caller's buffer, with 0 as the result.
 */
#include "platform/tiller/Tiller.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/diag/Diag.h"

namespace qv::tiller {

namespace {

// CUPS printer names do not depend on case.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
std::map<std::string, JobOptions, NoCase>& held() {
    // Built on first use and kept for the life of the process; an entry stays until holdSection
    // replaces it or setDevProp or unsetDevProp erases it.
    static std::map<std::string, JobOptions, NoCase> options;
    return options;
}
std::map<std::string, std::vector<std::string>, NoCase>& notices() {
    static std::map<std::string, std::vector<std::string>, NoCase> lines;
    return lines;
}

// What the user is told about a setting the printer could not honour ("" when the
// change is not one the user would notice on paper).
std::string noticeFor(const std::string& dropped) {
    // The leading words of a dropped setting pick the sentence. The custom paper size is tested
    // before "media=" and keeps its "printed on" part up to the first comma; without both parts it
    // gives "".
    if (dropped.starts_with("sides=two-sided"))
        return "printed one-sided: the printer has no duplex unit";
    if (dropped.starts_with("print-color-mode=color"))
        return "printed in black and white: the printer does not print in colour";
    if (dropped.starts_with("the custom paper size")) {
        const auto on = dropped.find("printed on ");
        const auto end = dropped.find(',', on);
        if (on != std::string::npos && end != std::string::npos)
            return dropped.substr(on, end - on) + ": the printer cannot take the document's own paper size";
    }
    if (dropped.starts_with("media="))
        return "printed on the printer's own paper: it has none of the document's paper size";
    if (dropped.starts_with("dmDefaultSource=") || dropped.starts_with("media-source="))
        return "printed from the printer's own choice of tray: it has no tray of the kind chosen";
    return {};
}

PrintDialog& dialogHook() {
    static PrintDialog hook;
    return hook;
}

void putError(uint8_t* buffer, const std::string& text) {
    diag::report("tiller: " + text);
    if (!buffer)
        return;
    // Cut to 1024 bytes so that the NUL always fits; the text reaches diag even without a buffer.
    std::size_t n = std::min(text.size(), kDevModeBufferSize - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

enum class FileState { Missing, Empty, Readable, Unreadable };

FileState settingsFileState(const std::string& path, std::string& why) {
    struct stat st {};
    // Only ENOENT means missing; any other stat failure, a directory, or a file that cannot be
    // opened is Unreadable, with the reason in why.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return FileState::Missing;
        why = std::strerror(errno);
        return FileState::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return FileState::Unreadable;
    }
    std::ifstream in(path);
    if (!in) {
        why = std::strerror(errno);
        return FileState::Unreadable;
    }
    return st.st_size == 0 ? FileState::Empty : FileState::Readable;
}

// Maps a section to options for the printer and holds them; false with error text.
bool holdSection(const std::string& pcf, const char* section, const std::string& printer,
                 std::string& error) {
    std::vector<std::string> problems;
    // Parse problems are only reported; they do not fail the call.
    DevMode dm = readDevMode(pcf, section, &problems);
    for (const auto& p : problems)
        diag::report("tiller: " + pcf + " [" + section + "] " + p);
    auto caps = printers().capabilities(printer, error);
    // Without capabilities nothing is replaced, and the options held earlier stay.
    if (!caps)
        return false;
    std::vector<std::string> dropped;
    JobOptions options = toJobOptions(dm, *caps, &dropped);
    std::vector<std::string> told;
    for (const auto& d : dropped) {
        diag::report("tiller: " + printer + ": " + d);
        std::string notice = noticeFor(d);
        // Drops that give the same sentence are told once, in first-seen order; drops without a
        // sentence go only to diag.
        if (!notice.empty() && std::find(told.begin(), told.end(), notice) == told.end())
            told.push_back(std::move(notice));
    }
    // The new options and notices replace the earlier ones as a whole.
    held()[printer] = std::move(options);
    notices()[printer] = std::move(told);
    return true;
}

}  // namespace

int32_t setDevProp(const char* pcfPath, const char* printerName, uint8_t* devModeBuffer) {
    std::string printer = printerName ? printerName : "";
    std::string pcf = pcfPath ? pcfPath : "";
    std::string error;
    // The printer is checked before the file, so an unknown printer fails even without settings.
    if (!printers().printerExists(printer, error)) {
        putError(devModeBuffer, error);
        return 0;
    }
    std::string why;
    switch (settingsFileState(pcf, why)) {
        case FileState::Missing:
        case FileState::Empty:
            // A job without settings prints with the printer's own settings.
            held().erase(printer);
            notices().erase(printer);
            diag::report("tiller: no settings in \"" + pcf + "\"; " + printer +
                         " prints with its own settings");
            return 1;
        case FileState::Unreadable:
            putError(devModeBuffer, "The job settings file \"" + pcf + "\" cannot be read: " + why);
            return 0;
        case FileState::Readable:
            break;
    }
    if (!holdSection(pcf, kPrintInfo, printer, error)) {
        putError(devModeBuffer, error);
        return 0;
    }
    return 1;
}

int32_t setDevPropWDlg(const char* pcfPath, const char* printerName, void* ownerWindow, char* selectedPrinter,
                       int16_t* paperBin, uint8_t* devModeBuffer) {
    std::string pcf = pcfPath ? pcfPath : "";
    DialogRequest req;
    req.ownerWindow = ownerWindow;
    req.printer = printerName ? printerName : "";
    std::string error;
    if (!printers().printerNames(req.printers, error)) {
        putError(devModeBuffer, error);
        return 0;
    }
    if (req.printers.empty()) {
        putError(devModeBuffer, "No printer is installed");
        return 0;
    }
    // The lookup here is case-exact; a name not in the list falls back to the default printer,
    // then to the first one listed.
    if (std::find(req.printers.begin(), req.printers.end(), req.printer) == req.printers.end()) {
        req.printer = printers().defaultPrinter();
        if (req.printer.empty())
            req.printer = req.printers.front();
    }
    std::string why;
    FileState state = settingsFileState(pcf, why);
    if (state == FileState::Unreadable) {
        putError(devModeBuffer, "The job settings file \"" + pcf + "\" cannot be read: " + why);
        return 0;
    }
    if (state == FileState::Readable)
        req.initial = readDevMode(pcf, kPrintInfo, nullptr);
    // Also reached when the file exists but the section gives no fields.
    if (req.initial.empty())
        req.initial = defaultsAsDevMode(printers().choices(req.printer));
    if (!dialogHook()) {
        putError(devModeBuffer, "No print dialog is available");
        return 0;
    }
    DialogOutcome out = dialogHook()(req);
    if (!out.accepted) {
        putError(devModeBuffer, kDialogCancelled);
        return 0;
    }
    // Written first, so that holdSection reads the choices back from the file like any other
    // section.
    if (!writeDevMode(pcf, kUserSelection, out.chosen)) {
        putError(devModeBuffer, "The choices cannot be written to \"" + pcf + "\"");
        return 0;
    }
    // Held for the printer chosen in the dialog, which may differ from printerName.
    if (!holdSection(pcf, kUserSelection, out.printer, error)) {
        putError(devModeBuffer, error);
        return 0;
    }
    if (selectedPrinter) {
        std::size_t n = std::min(out.printer.size(), kPrinterNameBufferSize - 1);
        std::memcpy(selectedPrinter, out.printer.data(), n);
        selectedPrinter[n] = 0;
    }
    if (paperBin)
        *paperBin = static_cast<int16_t>(out.chosen.defaultSource.value_or(0));
    return 1;
}

int32_t unsetDevProp(const char* /*pcfPath*/, const char* printerName, uint8_t* devModeBuffer) {
    std::string printer = printerName ? printerName : "";
    if (printer.empty()) {
        putError(devModeBuffer, "No printer name was given");
        return 0;
    }
    held().erase(printer);
    notices().erase(printer);
    // -1 even when nothing was held; the settings file is not consulted.
    return -1;
}

JobOptions heldOptions(const std::string& printerName) {
    auto it = held().find(printerName);
    return it == held().end() ? JobOptions{} : it->second;
}

std::vector<std::string> heldNotices(const std::string& printerName) {
    auto it = notices().find(printerName);
    return it == notices().end() ? std::vector<std::string>{} : it->second;
}

void setPrintDialog(PrintDialog dialog) {
    dialogHook() = std::move(dialog);
}

DevMode defaultsAsDevMode(const PrinterChoices& c) {
    DevMode dm;
    dm.copies = c.defaultCopies;
    dm.collate = 1;
    // Fields whose mapping gives 0 stay unset; collate is always 1.
    if (int d = sidesToDuplex(c.defaultSides))
        dm.duplex = d;
    // IPP orientation "4" (landscape) becomes DEVMODE 2, and any other value, "" included, becomes
    // portrait, 1.
    dm.orientation = c.defaultOrientation == "4" ? 2 : 1;
    if (int p = mediaToPaperSize(c.defaultMedia))
        dm.paperSize = p;
    if (int b = mediaSourceToBin(c.defaultMediaSource, c.mediaSources))
        dm.defaultSource = b;
    // Colour modes other than these two leave color unset.
    if (c.defaultColorMode == "monochrome")
        dm.color = 1;
    if (c.defaultColorMode == "color")
        dm.color = 2;
    return dm;
}

}  // namespace qv::tiller
