#pragma once
// The printer-property library: applies the printer settings of a job settings file
// to a printer for the prints this program makes, and takes them away again.
//
// Between a successful setDevProp / setDevPropWDlg and the matching unsetDevProp,
// every job the program submits to that printer by name carries the options held
// here (heldOptions). The printer's stored defaults are never touched, so nothing is
// left behind when the program ends or crashes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/tiller/DevMode.h"
#include "platform/tiller/PrinterSystem.h"

namespace qv::tiller {

// The device-mode buffer the caller passes: zeroed by the caller, an error text may
// be left in it (at most kDevModeBufferSize - 1 characters and a NUL).
inline constexpr std::size_t kDevModeBufferSize = 1025;
// The text buffer that receives the chosen printer name (NUL-terminated).
inline constexpr std::size_t kPrinterNameBufferSize = 256;

// The text setDevPropWDlg leaves in the buffer when the user cancels the dialog.
inline constexpr const char* kDialogCancelled = "The print dialog was cancelled";

// 1: the settings of "Print Info" are held for the printer (a missing or empty file
//    holds nothing and also gives 1); 0: failed, the reason is in devModeBuffer.
int32_t setDevProp(const char* pcfPath, const char* printerName, uint8_t* devModeBuffer);

// Shows the "Print" dialog pre-filled from "Print Info" (or from the printer's own
// defaults when the file is gone). OK: the choices are written as DEVMODE keys into
// "User Selection Devmode", held for the chosen printer, its name goes into
// selectedPrinter and the chosen bin into paperBin; result 1. Cancel or failure: 0.
int32_t setDevPropWDlg(const char* pcfPath, const char* printerName, void* ownerWindow, char* selectedPrinter,
                       int16_t* paperBin, uint8_t* devModeBuffer);

// -1: the printer is back to its own settings; any other value: failed, reason in the buffer.
int32_t unsetDevProp(const char* pcfPath, const char* printerName, uint8_t* devModeBuffer);

// The options held for a printer (empty when none are).
JobOptions heldOptions(const std::string& printerName);
// What the user should be told about the held settings the printer cannot honour, one
// sentence each ("printed one-sided: the printer has no duplex unit"); empty when none.
std::vector<std::string> heldNotices(const std::string& printerName);

// The print dialog, supplied by the program's window layer.
struct DialogRequest {
    void* ownerWindow = nullptr;
    std::vector<std::string> printers;
    std::string printer;  // pre-selected
    DevMode initial;      // what the controls start from
};
struct DialogOutcome {
    bool accepted = false;
    std::string printer;
    DevMode chosen;
};
using PrintDialog = std::function<DialogOutcome(const DialogRequest&)>;
void setPrintDialog(PrintDialog dialog);

// The printer's own defaults as DEVMODE fields (for a dialog without a settings file).
DevMode defaultsAsDevMode(const PrinterChoices& choices);

}  // namespace qv::tiller
