/*
 * Wires up the client's hidden main window: the constructor builds the message handler, the
 * progress form loader and the spool watcher, whose hooks call back into this window. Form_Load
 * then runs the start-up in order: icons and tray, the session-bus listener and close signals,
 * menu captions, default settings when none are stored, the debug log, the configuration step, the
 * menu's enabled states and, last, the watcher. Bus notifications, tray clicks, key presses and
 * close requests all go through WindowProc. Shutdown ends in UnloadAllForms, which stops the
 * watcher, closes the other windows and releases the start-up resources.
 */
#include "Client/app/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include "Client/core/RestoreDefaults.h"
#include "Client/core/intake/SpoolAccess.h"
#include "Client/core/startup/CleanDrive.h"
#include "Client/core/startup/StartupFlags.h"
#include "Client/hostreg/Citrix.h"
#include "Client/resources/Icons.h"
#include "platform/qt/BusNotifier.h"
#include "platform/qt/CloseRequests.h"

namespace qv::app {

namespace {

// Turns a tray activation into the mouse message the handler expects; any other reason gives 0,
// which the caller drops.
int64_t trayEvent(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return notify::WM_LBUTTONDOWN;
        case QSystemTrayIcon::DoubleClick:
            return notify::WM_LBUTTONDBLCLK;
        case QSystemTrayIcon::Context:
            return notify::WM_RBUTTONUP;
        default:
            return 0;
    }
}

}  // namespace

frmMain::frmMain(Dependencies deps, JobDispatch* dispatch)
    : QWidget(nullptr), deps_(std::move(deps)), ids_(notify::RegisterChannelMessages()) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quorvex"));
    // The loader is made before the handler because the handler is given a reference to it.
    progress_ = std::make_unique<ProgressFormLoader>(*deps_.state, this);
    proc_ = std::make_unique<notify::WindowProc>(*deps_.state, *deps_.settings, ids_, *progress_,
                                                 static_cast<notify::ShellHost&>(*this));
    intake::SpoolWatcher::Hooks hooks;
    // A finished file goes through WindowProc like a bus notification, so it also triggers the
    // immediate watcher tick.
    hooks.deliverFileEnd = [this] { WindowProc(ids_.fileEnd, 0, 0); };
    hooks.closeAcrobat = [this] {
        if (closeAcrobat_) {
            closeAcrobat_();
        }
    };
    hooks.cleanDrive = [this] { CleanDriveAll(); };
    hooks.unloadAllForms = [this] { UnloadAllForms(); };
    // With no version hook set, the watcher sees version 0.
    hooks.acrobatMajorVersion = [this] { return acrobatMajorVersion_ ? acrobatMajorVersion_() : 0; };
    hooks.folderEventsReady = [this](int fd) {
        // Each new descriptor replaces the previous notifier, so only one notifier watches the
        // spool folder at a time.
        delete folderEvents_;
        folderEvents_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(folderEvents_, &QSocketNotifier::activated, this, [this] { watcher_->OnFolderEvents(); });
    };
    watcher_ = std::make_unique<intake::SpoolWatcher>(*deps_.settings, *deps_.state, *deps_.clock, hooks);
    intakeOnly_ = std::make_unique<intake::IntakeOnlyDispatch>(*deps_.state);
    // setDispatch uses both the watcher and the intake-only dispatch, so it must come after both
    // are made.
    setDispatch(dispatch);
    menu_ = new TrayMenu([this](int index) { mConfig_Click(index); }, this);
    menu_->setWindowFlag(Qt::Popup);
}

frmMain::~frmMain() {
    // The watcher is stopped before its notifier is deleted.
    watcher_->Stop();
    delete folderEvents_;
    folderEvents_ = nullptr;
    RemoveTrayIcon();
    // The process-wide log is cleared only when it is this window's own log, so no global pointer
    // is left to the log destroyed with this window.
    if (processLog() == log_.get()) {
        setProcessLog(nullptr);
    }
}

void frmMain::setDispatch(JobDispatch* dispatch) {
    // The fallback dispatch is owned by this window and lives as long as it does.
    watcher_->setDispatch(dispatch != nullptr ? dispatch : intakeOnly_.get());
}

bool frmMain::listening() const {
    return bus_ != nullptr && bus_->isOpen();
}

void frmMain::Form_Load() {
    QIcon icon = qv::res::programIcon();
    setWindowIcon(icon);
    QApplication::setWindowIcon(icon);

    // The tray result is kept and reported only later, after the debug log may have been opened.
    bool trayAdded = AddTrayIcon() == 1;
    // Notifications reach the handler whether or not the desktop has a tray.
    std::string busError;
    if (deps_.listenOnBus) {
        // Each signal carries the message's name, which gives its registered id.
        bus_ = new qt::BusNotifier(
            [this](const char* name, uint32_t w, int32_t l) {
                // The name is turned into its registered id, which WindowProc compares with ids_
                // to spot the file-end message.
                WindowProc(notify::RegisterWindowMessage(name), static_cast<int64_t>(w),
                           static_cast<int64_t>(l));
            },
            this);
        // When the bus cannot be opened, the notifier is dropped and bus_ stays null, so
        // listening() is false and the error is traced once the log is open.
        if (!bus_->open(&busError)) {
            delete bus_;
            bus_ = nullptr;
        }
    }
    if (deps_.closeOnSignals) {
        closeRequests_ = new qt::CloseRequests([this] { WindowProc(notify::WM_CLOSE, 0, 0); }, this);
    }

    menu_->SetCaptions();

    Settings& settings = *deps_.settings;
    // An empty RDPPath is taken as no stored settings, so the defaults are written before any
    // other setting is read.
    if (settings.GetSetting(kApp, kSectionSettings, "RDPPath", "").empty()) {
        RestoreDefaultSettings();
    }

    gbDebug = settings.GetFlag(kSectionSettings, "Debug", false);
    if (gbDebug) {
        ProgressLog::Dependencies ld;
        ld.clock = deps_.clock;
        ld.settings = deps_.settings;
        ld.messages = deps_.messages;
        log_ = std::make_unique<ProgressLog>(ld);
        // The log becomes the process log only when its file actually opened.
        if (log_->OpenProgressLog(deps_.logFileName)) {
            setProcessLog(log_.get());
        }
    }
    if (!trayAdded) {
        Trace("frmMain.AddTrayIcon -- no system tray: running without a tray icon");
    }
    if (deps_.listenOnBus && bus_ == nullptr) {
        Trace("ERROR - frmMain.Form_Load -- no session bus, channel notifications will not arrive : " +
              busError);
    }

    // Configuration runs before the menu states are read and before the watcher starts, so the
    // spool folder it resolves is set when the watcher begins.
    DoConfiguration();

    menu_->SetEnabled(2, settings.GetFlag(kSectionSettings, "SettingsOpt", true));
    deps_.state->gbPrintCopyN = settings.GetFlag(kSectionViewer, "PrintCopyN", true);
    menu_->SetEnabled(10, settings.GetFlag(kSectionSettings, "ExitOpt", true));

    watcher_->Start(*deps_.timers);
}

void frmMain::RestoreDefaultSettings(RestoreDefaults::StartDetached startPresetter) {
    RestoreDefaults::Dependencies rd;
    rd.startDetached = std::move(startPresetter);
    rd.settings = deps_.settings;
    rd.messages = deps_.messages;
    // The mount table is local, so the pointer handed over is valid only during this call.
    MountTable mounts;
    rd.driveRoots = &mounts;
    rd.spoolPathInUse = &deps_.state->gsSpoolPath;
    RestoreDefaults(rd).RestoreDefaultSettings();
}

void frmMain::DoConfiguration() {
    Trace("FrmMain.DoConfiguration");
    if (!FindCitrixClient()) {
        return;
    }
    // The spool step looks once more when no client folder is known yet.
    if (deps_.state->gsCitrixPath.empty() && !FindCitrixClient()) {
        return;
    }
    if (findAcrobatReader_) {
        findAcrobatReader_();
    }
    // Reached only when the client search succeeded, and after the viewer lookup.
    intake::ResolveSpoolPath(*deps_.settings, *deps_.state, *deps_.messages);
}

bool frmMain::FindCitrixClient() {
    hostreg::Citrix::Dependencies d;
    d.settings = deps_.settings;
    d.messages = deps_.messages;
    d.programFolder = startup::ProgramFolder();
    const hostreg::Citrix::Found found = hostreg::Citrix(d).FindCitrixClient();
    // The folder is stored even when the program is to end.
    deps_.state->gsCitrixPath = found.folder;
    if (found.endProgram) {
        // Neither a remote-display client nor the RDP components: the program ends
        // through its usual shutdown path.
        QTimer::singleShot(0, this, [this] { WindowProc(notify::WM_CLOSE, 0, 0); });
        return false;
    }
    return true;
}

int frmMain::AddTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return 0;
    }
    tray_ = new QSystemTrayIcon(qv::res::loadIcon(qv::res::IconTray), this);
    tray_->setToolTip(QStringLiteral("Quorvex"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Reasons mapped to 0 are not forwarded; the mouse message goes in lParam.
        if (int64_t event = trayEvent(reason)) {
            WindowProc(notify::WM_TRAYCALLBACK, 0, event);
        }
    });
    tray_->show();
    return 1;
}

void frmMain::RemoveTrayIcon() {
    if (tray_ != nullptr) {
        // Setting tray_ to null makes a second call do nothing.
        tray_->hide();
        delete tray_;
        tray_ = nullptr;
    }
}

void frmMain::mConfig_Click(int index) {
    Settings& settings = *deps_.settings;
    switch (index) {
        case 2: {
            Trace("frmMain.mConfig_Click(Menu)");
            // The setting is read again on each click, so the item's enabled state follows any
            // change made since start-up, and the dialog opens only while the item is enabled.
            bool enabled = settings.GetFlag(kSectionSettings, "SettingsOpt", true);
            menu_->SetEnabled(2, enabled);
            if (enabled) {
                ShowOptionsDialog();
            }
            break;
        }
        case 4:
            Trace("frmMain.mConfig_Click(Show Help)");
            if (showHelp_) {
                showHelp_();
            } else {
                Trace("frmMain.mConfig_Click -- the help is not available in this version");
            }
            break;
        case 5:
            Trace("frmMain.mConfig_Click(Show Form About)");
            if (showAbout_) {
                showAbout_();
            } else {
                Trace("frmMain.mConfig_Click -- the About box is not available in this version");
            }
            break;
        case 10:
            Trace("frmMain.mConfig_Click(Exit)");
            // The drive is cleaned first; the close is posted, so it runs after the menu's
            // triggered handler has returned.
            CleanDriveAll();
            QTimer::singleShot(0, this, [this] { WindowProc(notify::WM_CLOSE, 0, 0); });
            break;
        // The hidden About item 12 still calls back and ends here with no action.
        default:
            break;
    }
}

void frmMain::CleanDriveAll() {
    startup::CleanDrive(*deps_.settings);
}

void frmMain::UnloadAllForms() {
    // The flag makes every call after the first return at once.
    if (unloading_) {
        return;
    }
    unloading_ = true;
    watcher_->Stop();
    delete folderEvents_;
    folderEvents_ = nullptr;
    progress_->Unload();
    // Guarded pointers are collected first because closing one window may delete another; a
    // deleted window is then skipped.
    QList<QPointer<QWidget>> forms;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only parentless top-level windows other than this one are closed here, and menus are
        // left out.
        if (w != this && w->parentWidget() == nullptr && qobject_cast<QMenu*>(w) == nullptr) {
            forms.append(w);
        }
    }
    for (const QPointer<QWidget>& w : forms) {
        if (!w.isNull()) {
            Trace("frmMain.UnloadAllForms -- Form.Caption : " + w->windowTitle().toStdString());
            w->close();
        }
    }
    Trace("frmMain.UnloadAllForms -- Form.Caption : " + windowTitle().toStdString());
    // This window is not closed like the others; it only releases its own start-up resources here.
    Form_QueryUnload();
    unloaded_ = true;
    // unloaded_ is set before the callback, so the callback already sees the window as unloaded.
    if (onUnloaded_) {
        onUnloaded_();
    } else {
        QCoreApplication::quit();
    }
}

void frmMain::Form_QueryUnload() {
    RemoveTrayIcon();
    if (bus_ != nullptr) {
        bus_->close();
    }
    delete closeRequests_;
    closeRequests_ = nullptr;
    if (deps_.lock != nullptr) {
        deps_.lock->Release();
    }
    // The log file is closed only when debug logging was on.
    if (log_ && gbDebug) {
        log_->CloseProgressLog();
    }
    if (processLog() == log_.get()) {
        setProcessLog(nullptr);
    }
}

int64_t frmMain::WindowProc(uint32_t message, int64_t wParam, int64_t lParam) {
    // The handler's result is returned unchanged; the tick request below comes only after the
    // handler has seen the message.
    int64_t result = (*proc_)(message, wParam, lParam);
    if (message == ids_.fileEnd) {
        // A finished transfer may complete a job: look at once rather than at the next second.
        watcher_->RequestTick();
    }
    return result;
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Closing the main window only asks for the shutdown, which the next tick runs.
    event->ignore();
    WindowProc(notify::WM_CLOSE, 0, 0);
}

void frmMain::keyPressEvent(QKeyEvent* event) {
    // Only Pause is translated to its virtual-key code; every other key goes through as its Qt key
    // code.
    int64_t key = event->key() == Qt::Key_Pause ? notify::VK_PAUSE : static_cast<int64_t>(event->key());
    WindowProc(notify::WM_KEYDOWN, key, 0);
}

void frmMain::RestorePreviewerIfMinimised() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only a visible, minimised window named frmPreview is restored; a hidden one stays
        // hidden.
        if (w->objectName() == QStringLiteral("frmPreview") && w->isVisible() && w->isMinimized()) {
            w->showNormal();
        }
    }
}

void frmMain::ShowOptionsDialog() {
    if (optionsDialog_) {
        optionsDialog_();
    } else {
        Trace("frmMain.mConfig_Click -- the options dialog is not available in this version");
    }
}

void frmMain::BringToForeground() {
    activateWindow();
}

void frmMain::SetSettingsItemEnabled(bool enabled) {
    menu_->SetEnabled(2, enabled);
}

void frmMain::PopupTrayMenu() {
    menu_->popup(QCursor::pos());
}

void frmMain::TimerProc(uint32_t message, int64_t wParam, int64_t lParam) {
    if (timerProc_) {
        timerProc_(message, wParam, lParam);
    }
}

// Messages the handler passes on are answered with 0.
int64_t frmMain::DefaultProc(uint32_t, int64_t, int64_t) {
    return 0;
}

}  // namespace qv::app
