#pragma once
// Dispatch of a claimed job by the user's print option: print it at once through the
// previewer's print loop (the previewer stays hidden), or show it in the previewer.
#include <functional>
#include <string>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/intake/JobDispatch.h"

namespace qv::dispatch {

// What dispatch does with the previewer window.
class PreviewerControl {
  public:
    virtual ~PreviewerControl() = default;
    virtual void load() = 0;  // loaded hidden, unless it is loaded
    virtual void ShowPDF(const std::string& path, const std::string& displayName) = 0;
    virtual void AddDoc(const std::string& path, const std::string& displayName) = 0;
    virtual void ChangeView() = 0;
    virtual void PrintProc(int& dialogMode) = 0;
    // Documents the last PrintProc could not print (they stay in the previewer).
    virtual int failedDocuments() const = 0;
    // The documents the loaded previewer lists (0 when it is not loaded).
    virtual int documentCount() const = 0;
    // Takes a document off the previewer's list, when it is listed.
    virtual void removeDocument(const std::string& path) = 0;
    virtual void AutoPrntWPrev() = 0;
    virtual void FlashMe() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;  // from minimised to its normal size
    virtual void show() = 0;     // modeless
    virtual void makeTopmost(bool on) = 0;
    virtual void unload() = 0;
    virtual void processEvents() = 0;
};

// The Acrobat branch ("Action" "2"); supplied by the Acrobat integration.
class AcrobatLink {
  public:
    virtual ~AcrobatLink() = default;
    virtual bool AcrobatIsRunning() = 0;
    // Sends one command, starting the viewer first when needed; false when the viewer
    // did not carry it out (the user was told why).
    virtual bool DoDDE(const std::string& command, bool startIfNeeded) = 0;
};

class PrintDispatch final : public JobDispatch {
  public:
    struct Dependencies {
        Settings* settings = nullptr;
        AppState* state = nullptr;
        PreviewerControl* previewer = nullptr;
        AcrobatLink* acrobat = nullptr;  // null: the Acrobat options only log
        // Moves the claimed job into the private folder; default MoveJobToPrivateFolder.
        std::function<std::string(std::string& spoolPath)> moveJob;
        // Switches the tray menu's settings entry.
        std::function<void(bool enabled)> setSettingsMenuEnabled;
    };
    explicit PrintDispatch(Dependencies deps);

    void ProcessJob(std::string& spoolPath) override;
    void PreviewJob(const std::string& path, const std::string& displayName);

    // The file name without its folder and without its last extension.
    static std::string DisplayName(const std::string& path);

  private:
    // The previewer's part of PreviewJob: the job listed and shown (option "1");
    // bringUpViewer: with "AcPDF", the external viewer is made ready first.
    void showInPreviewer(const std::string& path, const std::string& displayName, bool bringUpViewer);

    Dependencies deps_;
};

}  // namespace qv::dispatch
