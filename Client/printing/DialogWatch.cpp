/*
 * Polls for the print dialog on a timer and pushes it topmost whenever something other than the
 * dialog or one of its own windows is in front. startWatch and stopWatch bracket the dialog, and
 * the check on timer_ keeps a second start from adding a second timer.
 */
#include "Client/printing/DialogWatch.h"

#include <cstdio>
#include <string>

#include "Client/core/ProgressLog.h"

namespace qv::printing {

namespace {
std::string hex(WindowId id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(id));
    return buf;
}
}  // namespace

void DialogWatch::startWatch() {
    if (timer_ == 0)
        timer_ = timers_.startTimer(kPeriodMs, [this] { TimerProc(); });
}

void DialogWatch::stopWatch() {
    if (timer_ != 0)
        timers_.stopTimer(timer_);
    timer_ = 0;
}

void DialogWatch::TimerProc() {
    Trace("TimerProc -- BEGIN");
    WindowId fg = windows_.foregroundWindow();
    WindowId dialog = windows_.findPrintDialog();
    if (dialog != 0) {
        Trace("TimerProc -- Print dialog found = " + hex(dialog));
        if (dialog != fg && !windows_.isWithin(fg, dialog)) {
            // Only a newly seen dialog is activated, and later ticks raise it without activating
            // it; lastDialog_ is kept across stopWatch.
            if (dialog != lastDialog_) {
                lastDialog_ = dialog;
                windows_.makeTopmost(dialog, true);
                Trace("TimerProc -- Set Dialog " + hex(dialog) + " to TopMost");
            } else {
                windows_.makeTopmost(dialog, false);
            }
        }
    }
    Trace("TimerProc -- END");
}

}  // namespace qv::printing
