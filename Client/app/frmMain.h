#pragma once
// The hidden main window of the client: loads the tray icon and its menu, reads the
// start-up settings, resolves the spool folder, runs the spool watcher and routes
// the driver's notifications, tray clicks and close requests into one handler.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "Client/app/TrayMenu.h"
#include "Client/app/frmProg.h"
#include "Client/core/AppState.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/RestoreDefaults.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/core/intake/JobDispatch.h"
#include "Client/core/intake/SpoolWatcher.h"
#include "Client/core/notify/WindowProc.h"
#include "Client/core/startup/InstanceLock.h"
#include "platform/clock/Clock.h"

class QSystemTrayIcon;
class QCloseEvent;
class QSocketNotifier;

namespace qv::qt {
class BusNotifier;
class CloseRequests;
}  // namespace qv::qt

namespace qv::app {

class frmMain final : public QWidget, private notify::ShellHost {
  public:
    struct Dependencies {
        Settings* settings = nullptr;
        AppState* state = nullptr;
        Clock* clock = nullptr;
        TimerService* timers = nullptr;
        UserMessages* messages = nullptr;
        startup::InstanceLock* lock = nullptr;  // released when the program unloads
        std::string logFileName;                // "QVClient_<stamp>.log"
        bool listenOnBus = true;                // the driver's notifications on the session bus
        bool closeOnSignals = false;            // SIGTERM/SIGINT/SIGHUP ask the program to close
    };
    // dispatch: what a claimed job is handed to; null keeps it in the private folder.
    explicit frmMain(Dependencies deps, JobDispatch* dispatch = nullptr);
    ~frmMain() override;

    void setDispatch(JobDispatch* dispatch);
    // Hooks for the parts that join later; each may stay empty.
    void setCloseAcrobat(std::function<void()> f) { closeAcrobat_ = std::move(f); }
    // The configuration step's look for the external PDF viewer.
    void setFindAcrobatReader(std::function<void()> f) { findAcrobatReader_ = std::move(f); }
    void setAcrobatMajorVersion(std::function<int()> f) { acrobatMajorVersion_ = std::move(f); }
    void setOptionsDialog(std::function<void()> f) { optionsDialog_ = std::move(f); }
    void setShowHelp(std::function<void()> f) { showHelp_ = std::move(f); }
    void setShowAbout(std::function<void()> f) { showAbout_ = std::move(f); }
    void setTimerProc(std::function<void(uint32_t, int64_t, int64_t)> f) { timerProc_ = std::move(f); }
    // Called once every form is unloaded (default: the event loop ends).
    void setOnUnloaded(std::function<void()> f) { onUnloaded_ = std::move(f); }

    void Form_Load();
    void mConfig_Click(int index);
    void DoConfiguration();
    // Finds and registers with the remote-display client; false when the program is to end.
    bool FindCitrixClient();
    void UnloadAllForms();
    // RestoreDefaultSettings with the program's messages and spool folder in use;
    // startPresetter replaces the detached start of the set-up program when given.
    void RestoreDefaultSettings(RestoreDefaults::StartDetached startPresetter = {});

    // The one message handler (the window procedure).
    int64_t WindowProc(uint32_t message, int64_t wParam, int64_t lParam);

    const notify::ChannelMessageIds& messageIds() const { return ids_; }
    intake::SpoolWatcher& watcher() { return *watcher_; }
    ProgressFormLoader& progress() { return *progress_; }
    TrayMenu& trayMenu() { return *menu_; }
    bool hasTrayIcon() const { return tray_ != nullptr; }
    bool listening() const;
    bool unloaded() const { return unloaded_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // notify::ShellHost
    void RestorePreviewerIfMinimised() override;
    void ShowOptionsDialog() override;
    void BringToForeground() override;
    void SetSettingsItemEnabled(bool enabled) override;
    void PopupTrayMenu() override;
    void TimerProc(uint32_t message, int64_t wParam, int64_t lParam) override;
    int64_t DefaultProc(uint32_t message, int64_t wParam, int64_t lParam) override;

    int AddTrayIcon();
    void RemoveTrayIcon();
    void Form_QueryUnload();
    void CleanDriveAll();

    Dependencies deps_;
    notify::ChannelMessageIds ids_;
    std::unique_ptr<ProgressFormLoader> progress_;
    std::unique_ptr<notify::WindowProc> proc_;
    std::unique_ptr<intake::SpoolWatcher> watcher_;
    std::unique_ptr<intake::IntakeOnlyDispatch> intakeOnly_;
    std::unique_ptr<ProgressLog> log_;
    TrayMenu* menu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    qt::BusNotifier* bus_ = nullptr;
    qt::CloseRequests* closeRequests_ = nullptr;
    QSocketNotifier* folderEvents_ = nullptr;  // the spool folder's change events
    std::function<void()> closeAcrobat_;
    std::function<void()> findAcrobatReader_;
    std::function<int()> acrobatMajorVersion_;
    std::function<void()> optionsDialog_;
    std::function<void()> showHelp_;
    std::function<void()> showAbout_;
    std::function<void(uint32_t, int64_t, int64_t)> timerProc_;
    std::function<void()> onUnloaded_;
    bool unloaded_ = false;
    bool unloading_ = false;
};

}  // namespace qv::app
