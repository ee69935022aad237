#pragma once
// The job's printer settings around one print: applying the job settings file through
// the printer-property library (SetDevmode / UnsetDevmode), manual collation, the
// user's default printer and the library's error text.
#include <cstdint>
#include <string>
#include <vector>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "platform/clock/Clock.h"
#include "platform/tiller/PrinterSystem.h"
#include "platform/tiller/Tiller.h"

namespace qv::printing {

// Keeps the print dialog in front while it is up (started and stopped around it).
class DialogWatchControl {
  public:
    virtual ~DialogWatchControl() = default;
    virtual void startWatch() = 0;
    virtual void stopWatch() = 0;
};

class Handler {
  public:
    struct Dependencies {
        Settings* settings = nullptr;
        Clock* clock = nullptr;
        AppState* state = nullptr;
        UserMessages* messages = nullptr;
        tiller::PrinterSystem* printers = nullptr;  // null: the process's CUPS printers
        DialogWatchControl* watch = nullptr;        // may be null
        // Where a changed default printer is remembered until it is put back (so a
        // crash is repaired at the next start); "": next to the user's registry hive.
        std::string defaultPrinterMemo;
    };
    explicit Handler(Dependencies deps);

    // The in-memory "Enable Printer Properties" flag (Settings "SetProp").
    void setSetPropFlag(bool on) { setProp_ = on; }
    bool setPropFlag() const { return setProp_; }
    // Reloads SetProp and PrintCopyN from the settings (start-up, options saved).
    void reloadFlags();
    // The window that owns the print dialog (the previewer's, or a hidden one).
    void setDialogOwner(void* window) { owner_ = window; }

    bool SetDevmode(const std::string& documentPath, std::string& printerName, std::string& selectedPrinter,
                    int16_t& paperBin, int32_t& fileMode, bool& showDialog);
    void UnsetDevmode(const std::string& printerName, int32_t& reserved);
    int32_t UseManualCollate();
    void SetPCFToUserProp();
    // Applies "Print Info" of the current settings file to the printer again; the library's result.
    int32_t ApplySettingsAgain(const std::string& printerName);
    void SetQVDefaultPrinter(const std::string& deviceName);
    std::string GetDefaultPrinter();
    // The default the user set for themselves ("" when they rely on the server's): what
    // is put back after a print on another printer, so no default is left behind.
    std::string GetOwnDefaultPrinter();
    static std::string GetErrorString(const uint8_t* buffer, std::size_t size);

    // Puts back a default printer that a crash left changed (called at start-up).
    void RestoreDefaultPrinterAfterCrash();

    // Why the last SetDevmode refused to print, for the user ("" after success or a
    // cancelled dialog: nothing to report).
    const std::string& lastFailure() const { return lastFailure_; }
    const std::string& currentPrinter() const { return currentPrinter_; }

  private:
    tiller::PrinterSystem& printers() const;
    bool printersInstalled(std::string& why);
    std::string memoPath() const;

    Dependencies deps_;
    bool setProp_ = false;
    void* owner_ = nullptr;
    std::string currentPrinter_;
    std::string lastFailure_;
};

// The settings file of a document: every ".pdf" replaced by ".pcf".
std::string SettingsPathOf(const std::string& documentPath);

}  // namespace qv::printing
