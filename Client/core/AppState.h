#pragma once
// Process-wide state of the client program, owned by the main module and shared
// by the watcher, dispatch, the previewer and printing. One user-interface thread
// touches it; nothing here is locked.
#include <string>

namespace qv {

struct AppState {
    bool gbMultiPrint = true;       // Viewer "MultiPrint"
    bool gbShowProgressBar = true;  // Settings "ShowProgBar"
    bool gbVCTransferInProcess = false;
    bool gbTERMINATE = false;
    // The shutdown was asked for by WM_CLOSE (tray Exit, end of the session), not
    // only by the channel's close message: it does not wait for the previewer.
    bool closeRequested = false;
    bool gbAlwaysOnTop = true;  // kept by the previewer
    bool gbView = true;         // Viewer "View": print directly without preview
    bool gbPrintCopyN = true;   // Viewer "PrintCopyN": show the print dialog before printing
    bool gbEmailOpt = true;     // Settings "EmailOpt"; a failed send turns it off until set anew
    std::string gsSpoolPath;    // spool folder with trailing "/"
    std::string gsPCFPath;      // settings file of the job being handled
    std::string gsPrivateTemp;  // private temporary folder with trailing "/"
    std::string gsCitrixPath;   // the remote-display client's folder found at start-up, with "/"
    // The previewer's flags (shared with dispatch).
    bool previewerShown = false;
    bool previewerBroughtUp = false;
    bool previewerBusy = false;
    bool previewerVisible = false;
    bool optionsVisible = false;
    int manualCollateCopies = 0;  // the manual-collation copy count
    // A printed job is being followed at the printer while the program's events run:
    // the spool watcher leaves intake and shutdown to the tick after it.
    bool printWaiting = false;
};

// The running program's state.
AppState& appState();

}  // namespace qv
