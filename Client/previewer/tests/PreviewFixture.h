// What the window tests share: a folder of their own with its hives and progress
// log, generated PDF documents, and the loaded window.
#pragma once
#include <QColor>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client/core/AppState.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/core/tests/CoreTestSupport.h"
#include "Client/previewer/core/Email.h"
#include "Client/previewer/core/Save.h"
#include "platform/clock/TestClock.h"
#include "platform/registry/Registry.h"
#include "tests/support/common/ScopedEnv.h"

class QImage;
class QWidget;

namespace qv::preview {
class DocumentDisplay;
class frmPreview;
}  // namespace qv::preview

namespace qv::preview::test {

// The colour that fills most of every fixture page, so a picture of the view can
// tell a shown page from an empty pane.
inline const QColor kPageColour(20, 60, 200);

// Writes a real PDF of `pages` A5 pages: each page is filled with kPageColour
// around a white panel that carries "Page n".
bool writeSamplePdf(const QString& path, int pages);

// How far two pictures of the same size differ.
struct PictureDifference {
    double meanLevel = 0;  // mean difference per channel, 0..255
    double farPixels = 0;  // share of pixels that differ by more than 64 in a channel
};
PictureDifference comparePictures(const QImage& a, const QImage& b);
// Two pictures of a view pane drawn alike: small differences of anti-aliasing only.
inline bool drawnAlike(const PictureDifference& d) {
    return d.meanLevel < 4.0 && d.farPixels < 0.025;
}
// Where the pages begin and end across the middle of a pane's picture and down its
// middle: the first and last change between the pane's background (the colour of the
// top left pixel) and anything else.
std::vector<int> pageEdges(const QImage& image);

using qv::test::ScopedEnv;

using qv::test::RecordingMessages;

class PreviewEnv {
  public:
    PreviewEnv();
    ~PreviewEnv();
    PreviewEnv(const PreviewEnv&) = delete;
    PreviewEnv& operator=(const PreviewEnv&) = delete;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // A sample document in the folder (made once per name).
    std::string pdf(const std::string& name, int pages = 3);
    std::string viewer(const char* name) const;
    void setViewer(const char* name, const std::string& value);
    // Loads the window with these services; the settings menu switch is recorded.
    // makeDisplay, when given, makes the view pane's display engine.
    frmPreview* load(std::function<std::unique_ptr<DocumentDisplay>(QWidget*)> makeDisplay = {});
    // Runs pending events, deferred deletions included.
    static void settle();
    // The progress log so far.
    std::string log() const;
    int countInLog(const std::string& text) const;

    Settings& settings() { return *settings_; }
    AppState& state() { return state_; }
    std::vector<bool> settingsMenu;  // every switch of the tray's settings entry
    // What load() hands the window besides the settings.
    RecordingMessages messages;
    SaveDialog* saveDialog = nullptr;    // null: the Qt dialog
    MailClient* mail = nullptr;          // null: the desktop's mail client
    std::function<void()> showHelp;      // null: help tools disabled
    std::function<void()> showAbout;     // null: the About entry disabled
    std::function<bool()> viewerKnown;   // null: no external viewer known

  private:
    std::string dir_;
    std::unique_ptr<reg::HiveRegistry> registry_;
    std::unique_ptr<Settings> settings_;
    TestClock clock_;
    std::unique_ptr<ProgressLog> log_;
    std::unique_ptr<ScopedEnv> logFolder_;
    AppState state_;
};

}  // namespace qv::preview::test
