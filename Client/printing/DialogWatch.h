#pragma once
// Keeps the "Print" dialog in front while it is up: every 500 ms the watch looks for
// it and, unless the user works in it or in a window it opened, makes it topmost:
// activating a newly found dialog once, afterwards only raising it.
#include <cstdint>

#include "Client/printing/Handler.h"
#include "platform/clock/Clock.h"

namespace qv::printing {

using WindowId = uintptr_t;  // 0: none

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    // The open print dialog (a dialog titled "Print"), or 0.
    virtual WindowId findPrintDialog() = 0;
    virtual WindowId foregroundWindow() = 0;
    // True when window is ancestor itself or one of the windows it opened.
    virtual bool isWithin(WindowId window, WindowId ancestor) = 0;
    virtual void makeTopmost(WindowId window, bool activate) = 0;
};

class DialogWatch final : public DialogWatchControl {
  public:
    static constexpr uint32_t kPeriodMs = 500;
    DialogWatch(WindowSystem& windows, TimerService& timers) : windows_(windows), timers_(timers) {}
    ~DialogWatch() override { stopWatch(); }
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;

    void startWatch() override;
    void stopWatch() override;
    void TimerProc();
    WindowId lastDialog() const { return lastDialog_; }
    bool running() const { return timer_ != 0; }

  private:
    WindowSystem& windows_;
    TimerService& timers_;
    TimerService::TimerId timer_ = 0;
    WindowId lastDialog_ = 0;  // lives as long as the process
};

}  // namespace qv::printing
