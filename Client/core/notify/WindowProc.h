#pragma once
// The client's one message handler: the channel's notifications (from the session
// bus), the tray icon's clicks, close requests and keys of the hidden main window.
// The spool watcher calls it directly with WM_QUORVEX_FILEEND when the end of a
// transfer was lost.
#include <cstdint>
#include <string>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/notify/WindowMessages.h"

namespace qv::notify {

// The spool progress window (frmProg) as the handler uses it.
class ProgressForm {
  public:
    virtual ~ProgressForm() = default;
    // Loads the form when it is not loaded; it shows itself only when the
    // progress bar is wanted (gbShowProgressBar).
    virtual void Load() = 0;
    virtual bool IsLoaded() const = 0;
    virtual void SetupProgBar(int32_t max) = 0;
    virtual void ShowModeless() = 0;
    virtual void SetLabel(const std::string& text) = 0;
    // Nothing happens when the form is not loaded.
    virtual void Increment() = 0;
    virtual void Unload() = 0;
};

// What the main window offers to the handler.
class ShellHost {
  public:
    virtual ~ShellHost() = default;
    virtual void RestorePreviewerIfMinimised() = 0;
    virtual void ShowOptionsDialog() = 0;
    virtual void BringToForeground() = 0;
    virtual void SetSettingsItemEnabled(bool enabled) = 0;
    virtual void PopupTrayMenu() = 0;
    // The print-dialog watcher's timer.
    virtual void TimerProc(uint32_t message, int64_t wParam, int64_t lParam) = 0;
    // The handling a message gets when this handler does not take it.
    virtual int64_t DefaultProc(uint32_t message, int64_t wParam, int64_t lParam) = 0;
};

class WindowProc {
  public:
    WindowProc(AppState& state, const Settings& settings, ChannelMessageIds ids, ProgressForm& progress,
               ShellHost& host);

    int64_t operator()(uint32_t message, int64_t wParam, int64_t lParam);

    const ChannelMessageIds& ids() const { return ids_; }
    int32_t rounds() const { return mLngRounds_; }
    bool settingsOverride() const { return settingsOverride_; }
    bool flowStarted() const { return flowStarted_; }

  private:
    void FileBegin(int64_t size);
    void FileFlow(int64_t bytes);
    void FileEnd();
    void TrayMouse(int64_t event);
    bool settingsOpt() const;

    AppState& state_;
    const Settings& settings_;
    ChannelMessageIds ids_;
    ProgressForm& progress_;
    ShellHost& host_;
    int64_t transferSize_ = 0;
    int32_t mLngRounds_ = 19;
    bool roundsComputed_ = false;
    bool flowStarted_ = false;
    bool settingsOverride_ = false;
};

}  // namespace qv::notify
