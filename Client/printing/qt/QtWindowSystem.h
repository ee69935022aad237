#pragma once
// The window operations of the print-dialog watch on Qt's top-level windows.
#include "Client/printing/DialogWatch.h"

namespace qv::printing {

class QtWindowSystem final : public WindowSystem {
  public:
    WindowId findPrintDialog() override;
    WindowId foregroundWindow() override;
    bool isWithin(WindowId window, WindowId ancestor) override;
    void makeTopmost(WindowId window, bool activate) override;
};

}  // namespace qv::printing
