#pragma once
// What frmPreview needs from the rest of the program, and the printing hook that the
// print commands call.
#include <functional>
#include <memory>

#include "Client/core/Settings.h"

class QWidget;

namespace qv {
class Settings;
class UserMessages;
struct AppState;
}  // namespace qv

namespace qv::preview {

class DocumentDisplay;
class MailClient;
class SaveDialog;

// The print loop. While none is set, the print tools ("ID_BtnPrint", "ID_Print") are
// disabled and AutoPrntWPrev does nothing.
class PreviewPrinting {
  public:
    virtual ~PreviewPrinting() = default;
    // dialogMode 0: the print dialog as the print options say; 1: always; 2: never.
    virtual void PrintProc(int& dialogMode) = 0;
};

struct PreviewerServices {
    Settings* settings = nullptr;  // required
    AppState* state = nullptr;     // null: the running program's appState()
    // Switches the tray menu's settings entry (disabled while the previewer is loaded).
    std::function<void(bool enabled)> setSettingsMenuEnabled;
    // Makes the display engine inside the view pane; null: the engine the "AcPDF"
    // setting chooses (Poppler when it is on and a viewer is known, else Qt PDF).
    std::function<std::unique_ptr<DocumentDisplay>(QWidget* parent)> makeDisplay;
    // Whether an external PDF viewer is known (asked once, when the window loads);
    // null: none is.
    std::function<bool()> viewerKnown;
    // Message boxes; null: Qt message boxes titled "Quorvex".
    UserMessages* messages = nullptr;
    // The user's mail client; null: the desktop's (portal, else xdg-email).
    MailClient* mail = nullptr;
    // The save dialog; null: the Qt "Save As" dialog.
    SaveDialog* saveDialog = nullptr;
    // The help (ShowHelp) and the About box; while one is not set its tools are disabled.
    std::function<void()> showHelp;
    std::function<void()> showAbout;
};

// The feedback page opened when the "FeedbackURL" setting is absent.
inline constexpr const char* kDefaultFeedbackUrl = qv::kDefaultFeedbackUrl;

}  // namespace qv::preview
