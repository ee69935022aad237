/*
 * Dispatches each window message to the progress form, the tray handling, the host or the shared
 * AppState. A transfer runs as one begin, any number of flows and one end, and the handler keeps
 * the rounds estimate, transfer size and flow flag between them. Calls into the progress form, the
 * host's timer and the tray handling go through guarded, so an exception is traced and the message
 * still returns 0.
 */
#include "Client/core/notify/WindowProc.h"

#include <exception>

#include "Client/core/ProgressLog.h"
#include "Client/core/notify/ProgressMath.h"

namespace qv::notify {

namespace {

// A failing step of the progress window never stops the handling of a message.
template <typename F>
void guarded(F&& step) {
    // Only std::exception is caught; the failure is traced with its text and the caller goes on to
    // its next step.
    try {
        step();
    } catch (const std::exception& e) {
        Trace(std::string("ERROR - frmMain.WindowProc(...) - 0 : ") + e.what());
    }
}

}  // namespace

WindowProc::WindowProc(AppState& state, const Settings& settings, ChannelMessageIds ids,
                       ProgressForm& progress, ShellHost& host)
    : state_(state), settings_(settings), ids_(ids), progress_(progress), host_(host) {}

bool WindowProc::settingsOpt() const {
    return settings_.GetFlag(kSectionSettings, "SettingsOpt", true);
}

int64_t WindowProc::operator()(uint32_t message, int64_t wParam, int64_t lParam) {
    if (message == WM_KEYDOWN) {
        // Any key other than Pause clears the override, so it holds only until the next key press
        // or the double-click that uses it.
        settingsOverride_ = wParam == VK_PAUSE;
        return 0;
    }
    if (message == WM_ACTIVATEAPP) {
        return 0;
    }
    if (message == WM_TIMER) {
        guarded([&] { host_.TimerProc(message, wParam, lParam); });
        return 0;
    }
    // Registered ids lie at 0xC000 or above, so they cannot equal the fixed Windows numbers tested
    // before them.
    if (message == ids_.fileBegin) {
        FileBegin(wParam);
        return 0;
    }
    if (message == ids_.fileFlow) {
        FileFlow(wParam);
        return 0;
    }
    if (message == ids_.fileEnd) {
        FileEnd();
        return 0;
    }
    if (message == WM_TRAYCALLBACK) {
        guarded([&] { TrayMouse(lParam); });
        return 0;
    }
    // Both close messages set gbTERMINATE; only WM_CLOSE also marks the close as one the user
    // asked for.
    if (message == ids_.vcClose || message == WM_CLOSE) {
        state_.gbTERMINATE = true;
        if (message == WM_CLOSE) {
            state_.closeRequested = true;
        }
        return 0;
    }
    return host_.DefaultProc(message, wParam, lParam);
}

void WindowProc::FileBegin(int64_t size) {
    // Below kProgressMinimumSize, or with the bar off, the flag is cleared for this transfer only;
    // FileEnd restores it from the setting.
    if (state_.gbShowProgressBar && size >= kProgressMinimumSize) {
        mLngRounds_ = kInitialRounds;
        guarded([&] { progress_.Load(); });
        // Each step is guarded on its own, so a failing Load does not keep the bar from being set
        // up, shown and labelled.
        guarded([&] { progress_.SetupProgBar(mLngRounds_); });
        guarded([&] { progress_.ShowModeless(); });
        guarded([&] { progress_.SetLabel(SpoolingLabel(1)); });
        roundsComputed_ = false;
        transferSize_ = size;
    } else {
        state_.gbShowProgressBar = false;
    }
    state_.gbVCTransferInProcess = true;
    Trace("WM_FILEBEGIN(...) wParam = " + std::to_string(size), -1);
}

void WindowProc::FileFlow(int64_t bytes) {
    flowStarted_ = true;
    if (state_.gbShowProgressBar) {
        // Only the first flow message sizes the bar: with 200000 bytes announced and 10000 per
        // message, ExpectedRounds gives 200000 / 10000 - 1 = 19.
        if (!roundsComputed_) {
            // A flow message without bytes leaves the first estimate in place.
            if (auto rounds = ExpectedRounds(transferSize_, bytes)) {
                mLngRounds_ = *rounds;
            }
            guarded([&] { progress_.SetupProgBar(mLngRounds_); });
            roundsComputed_ = true;
        }
        guarded([&] { progress_.Increment(); });
    }
    Trace("WM_FILEFLOW(...):  wParam = " + std::to_string(bytes) +
              " mLngRounds = " + std::to_string(mLngRounds_),
          -1);
}

void WindowProc::FileEnd() {
    guarded([&] { progress_.Unload(); });
    state_.gbVCTransferInProcess = false;
    flowStarted_ = false;
    // Undoes a clear made by FileBegin for a small transfer by rereading ShowProgBar.
    state_.gbShowProgressBar = settings_.GetFlag(kSectionSettings, "ShowProgBar", true);
    Trace("WM_FILEEND(...)", -1);
}

void WindowProc::TrayMouse(int64_t event) {
    switch (event) {
        case WM_LBUTTONDOWN:
            host_.RestorePreviewerIfMinimised();
            break;
        case WM_LBUTTONDBLCLK:
            // Opens the options when SettingsOpt allows it or Pause was the last key; the override
            // is cleared here, and nothing opens while the previewer is visible.
            if (settingsOpt() || settingsOverride_) {
                settingsOverride_ = false;
                if (!state_.previewerVisible) {
                    host_.ShowOptionsDialog();
                }
            }
            break;
        case WM_RBUTTONUP:
            host_.BringToForeground();
            // The window is brought forward in every case, but the menu appears only with
            // SettingsOpt on, its settings item disabled while the previewer is visible.
            if (settingsOpt()) {
                host_.SetSettingsItemEnabled(!state_.previewerVisible);
                host_.PopupTrayMenu();
            }
            break;
        default:
            break;
    }
}

}  // namespace qv::notify
