#pragma once
// The external PDF viewer's module on this system: processes from /proc, the
// conversation over the session bus, the printers of the CUPS server, the viewer
// bridge program beside the client.
#include <memory>
#include <string>
#include <vector>

#include "Client/acrobat/Acrobat.h"

namespace qv::acrobat {

// The viewer bridge's file name (installed beside Quorvex.EXE).
inline constexpr const char* kBridgeProgram = "Acroview.EXE";

// The printers of the CUPS server: queue name, make and model, device address.
std::vector<PrinterEntry> cupsPrinters();

// The desktop's PDF application as a program path ("" when there is none).
std::string desktopApplicationPath();

class SystemAcrobat {
  public:
    struct Options {
        Settings* settings = nullptr;
        Clock* clock = nullptr;
        UserMessages* messages = nullptr;
        std::function<void(uint32_t ms)> wait;  // waits while the program's events run
        std::string programFolder;              // with a trailing "/"
        std::string bridgeProgram = kBridgeProgram;
    };
    explicit SystemAcrobat(Options options);
    ~SystemAcrobat();
    Acrobat& acrobat() { return *acrobat_; }

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    std::unique_ptr<Acrobat> acrobat_;
};

}  // namespace qv::acrobat
