#pragma once
// What frmPreview needs from the rest of the program, and the printing hook that the
// print commands call.
#include <functional>
#include <memory>

class QWidget;

namespace qv {
class Settings;
struct AppState;
}  // namespace qv

namespace qv::preview {

class DocumentDisplay;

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
    // Makes the display engine inside the view pane; null: the built-in Qt PDF engine.
    std::function<std::unique_ptr<DocumentDisplay>(QWidget* parent)> makeDisplay;
};

// The feedback page opened when the "FeedbackURL" setting is absent.
inline constexpr const char* kDefaultFeedbackUrl = "https://www.quorvex.com/feedback";

}  // namespace qv::preview
