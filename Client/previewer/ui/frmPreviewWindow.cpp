// frmPreview: commands, always on top, flashing and closing.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusTipEvent>
#include <QUrl>
#include <QWindow>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/previewer/core/Commands.h"
#include "Client/previewer/core/Layout.h"
#include "Client/previewer/core/PreviewLog.h"
#include "Client/previewer/ui/DocumentDisplay.h"
#include "Client/previewer/ui/ToolBars.h"
#include "Client/previewer/ui/frmPreview.h"

namespace qv::preview {

// RouteToolClick turns the tool id into a route. Exceptions are logged here, so none leaves the
// toolbar's signal.
void frmPreview::SSToolBars_ToolClick(const QString& id) {
    LogTrace("SSToolBars_ToolClick", id.toStdString());
    try {
        const ToolRoute route = RouteToolClick(id.toStdString());
        switch (route.kind) {
            case ToolRoute::PrintProc:
                // Print routes do nothing until a printing object is set with setPrinting.
                if (printing_ != nullptr) {
                    int mode = route.dialogMode;
                    printing_->PrintProc(mode);
                }
                break;
            case ToolRoute::TakeAction:
                TakeAction(std::string(route.button));
                break;
            case ToolRoute::AlwaysOnTop:
                // By the time this runs Qt has already toggled the action, so its checked state is
                // the new choice.
                SetAlwaysOnTop(toolBars_->tool(QStringLiteral("ID_AlwaysOnTop"))->isChecked());
                break;
            case ToolRoute::About:
                if (services_.showAbout) {
                    services_.showAbout();
                }
                break;
            case ToolRoute::Nothing:
                break;
        }
    } catch (const std::exception& e) {
        LogError("SSToolBars_ToolClick", e);
    }
}

void frmPreview::TakeAction(const std::string& id) {
    LogBegin("TakeAction");
    try {
        // CommandFor maps the button id to a command; an unknown id gives None, which does
        // nothing.
        switch (CommandFor(id)) {
            case Command::Print:
                if (printing_ != nullptr) {
                    // A print through this command always uses mode 0, unlike the dialog mode
                    // carried by a toolbar route.
                    int mode = 0;
                    printing_->PrintProc(mode);
                }
                break;
            case Command::ZoomIn:
                Zoom(true);
                break;
            case Command::ZoomOut:
                Zoom(false);
                break;
            case Command::Delete:
                DeleteCurrentDocument();
                break;
            case Command::Feedback:
                OpenFeedback();
                break;
            case Command::Exit:
                // Closing by command. While the window is busy it refuses, and it stays
                // open rather than being asked again and again.
                if (!Unload(false)) {
                    LogTrace("TakeAction", "close refused while busy");
                }
                break;
            case Command::SendEmail:
                EmailTo();
                break;
            case Command::Save:
                DoSave();
                break;
            case Command::Help:
                if (services_.showHelp) {
                    services_.showHelp();
                }
                break;
            case Command::None:
                break;
        }
    } catch (const std::exception& e) {
        LogError("TakeAction", e);
    }
    LogEnd("TakeAction");
}

void frmPreview::OpenFeedback() {
    std::string address;
    // A FeedbackURL value of the current user overrides the built-in address; an empty one falls
    // back to it.
    settings_.ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "FeedbackURL", address);
    if (address.empty()) {
        address = kDefaultFeedbackUrl;
    }
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only a web address is handed to the desktop: the value comes from the registry.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        LogError("TakeAction", 5, "FeedbackURL is not a web address: " + address);
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        // A failed hand-over to the desktop is only logged.
        LogError("TakeAction", 5, "Unable to open " + address);
    }
}

void frmPreview::AutoPrntWPrev() {
    // Auto-print behaves exactly like the Print button.
    TakeAction("ID_BtnPrint");
}

// ---- Always on top and flashing ----

void frmPreview::MakeTopmost(bool on) {
    // The flag changes only when it differs, since changing window flags hides a visible window; a
    // window that was visible is shown again.
    const bool has = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (has != on) {
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (wasVisible) {
            show();
        }
    }
    if (on && isVisible()) {
        // Turning topmost on also raises a visible window to the front.
        raise();
    }
}

void frmPreview::SetAlwaysOnTop(bool on) {
    // The window's topmost state changes only while the "View" flag is off, and switching on needs
    // previewerBroughtUp as well; the choice is saved in every case.
    const bool viewOn = settings_.GetFlag(kSectionViewer, "View", true);
    state_.gbAlwaysOnTop = on;
    if (on && state_.previewerBroughtUp && !viewOn) {
        MakeTopmost(true);
    } else if (!on && !viewOn) {
        MakeTopmost(false);
    }
    settings_.SaveSetting(kApp, kSectionViewer, "AlwaysOnTop", on ? "1" : "0");
}

void frmPreview::FlashMe() {
    try {
        // The AlwaysOnTop setting is read again, so a change made elsewhere is honoured.
        state_.gbAlwaysOnTop = settings_.GetFlag(kSectionViewer, "AlwaysOnTop", true);
        if (state_.gbAlwaysOnTop) {
            if (!isVisible()) {
                show();
                // Lets the show take effect before the flags change and the alert.
                QCoreApplication::processEvents();
            }
            MakeTopmost(true);
            QCoreApplication::processEvents();
        }
        QApplication::alert(this, 0);  // until the window comes to the foreground
    } catch (...) {
    }
}

// ---- Events ----

bool frmPreview::event(QEvent* e) {
    // Set by the email window's PutBack: on the first activation after the mail client's window,
    // the topmost state comes back from gbAlwaysOnTop, once.
    if (e->type() == QEvent::WindowActivate && topmostOnReturn_) {
        topmostOnReturn_ = false;
        MakeTopmost(state_.gbAlwaysOnTop);
    }
    if (e->type() == QEvent::StatusTip) {
        // Hovering a tool shows its description without "&"; leaving it clears the text.
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        // StatusText removes the "&"; returning true keeps QMainWindow from writing the raw tip to
        // the status bar itself.
        statusLbl_->setText(QString::fromStdString(StatusText(tip.toStdString())));
        return true;
    }
    return QMainWindow::event(e);
}

bool frmPreview::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type type = e->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_F8) {
        bool mine = false;
        // Events for widgets of this window, or for its native window, are taken; F8 in other
        // top-level windows passes on.
        if (const auto* widget = qobject_cast<QWidget*>(watched)) {
            mine = widget->window() == this;
        } else if (QWindow* handle = windowHandle()) {
            mine = watched == handle;
        }
        if (mine) {
            e->accept();  // a shortcut override taken here keeps F8 shortcuts from firing
            return true;  // and the key press itself is discarded
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void frmPreview::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    state_.previewerVisible = true;
    // A window that is already unloaded is not reported as shown again.
    if (!unloaded_) {
        state_.previewerShown = true;
    }
}

void frmPreview::hideEvent(QHideEvent* e) {
    QMainWindow::hideEvent(e);
    // The flag takes the widget's real visibility after hiding.
    state_.previewerVisible = isVisible();
}

// ---- Closing ----

bool frmPreview::settingsOn() const {
    // The SettingsOpt flag, on by default, decides whether the tray's settings entry may return.
    return settings_.GetFlag(kSectionSettings, "SettingsOpt", true);
}

void frmPreview::closeEvent(QCloseEvent* e) {
    // A close after FormUnload, e.g. one caused by deletion, is simply accepted.
    if (unloaded_) {
        e->accept();
        return;
    }
    if (state_.previewerBusy) {
        e->ignore();  // a job is being handed over or printed
        return;
    }
    e->accept();
    // The close button closes as the user, so the list is emptied on screen as well.
    ClosePreviewer(true);
    FormUnload();
}

// Returns true when closed or already unloaded, false while busy; the Exit command passes byUser
// false.
bool frmPreview::Unload(bool byUser) {
    if (unloaded_) {
        return true;
    }
    if (state_.previewerBusy) {
        return false;
    }
    ClosePreviewer(byUser);
    FormUnload();
    return true;
}

void frmPreview::ClosePreviewer(bool byUser) {
    try {
        const double tpp = twipsPerPixel();
        // A minimized or maximized window saves its normal geometry, so the restored size comes
        // back the next time. Pixels become twips: 100 px is 1500 twips at 96 dpi.
        const QRect g = (isMinimized() || isMaximized()) ? normalGeometry() : geometry();
        const QPoint pos = (isMinimized() || isMaximized()) ? g.topLeft() : this->pos();
        SavePlacement(settings_, Placement{pos.y() * tpp, pos.x() * tpp, g.height() * tpp, g.width() * tpp});
        settings_.SaveSetting(kApp, kSectionViewer, "AlwaysOnTop", state_.gbAlwaysOnTop ? "1" : "0");
    } catch (...) {
    }
    if (byUser) {
        // A close by the user re-enables the tray's settings entry and empties the rows on screen
        // (BuildDocList(-1)) before the window hides.
        if (services_.setSettingsMenuEnabled && settingsOn()) {
            services_.setSettingsMenuEnabled(true);
        }
        list_.Clear();
        list_.BuildDocList(-1);
    }
    hide();
    // The job list is cleared on every path.
    list_.Clear();
}

void frmPreview::FormUnload() {
    try {
        settings_.SaveSetting(kApp, kSectionViewer, "Zoom", std::to_string(zoom_));
    } catch (const std::exception& e) {
        LogError("Form_Unload", e);
    }
    // From here Load builds a new window and Loaded returns null, even before deleteLater has
    // deleted this one.
    unloaded_ = true;
    state_.previewerShown = false;
    state_.previewerVisible = false;
    list_.Release();
    // The tray's settings entry comes back however the window closed.
    if (services_.setSettingsMenuEnabled && settingsOn()) {
        services_.setSettingsMenuEnabled(true);
    }
    // Once deleted, gLoaded turns null.
    deleteLater();
}

}  // namespace qv::preview
