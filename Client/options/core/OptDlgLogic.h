#pragma once
// The options dialog without its window: what every control shows (LoadOptions),
// how the controls react to one another, the tab availability, the spinner checks,
// what OK and Apply store (Click_OKButton), and the option dump of the progress log.
// The Qt form frmOptDlg mirrors OptDlgControls and calls these procedures.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/options/core/SpinRange.h"

namespace qv {
class Settings;
class ModuleIni;
class UserMessages;
struct AppState;
}  // namespace qv

namespace qv::options {

// What is known of the external PDF viewer (the Acrobat group of the dialog).
struct AcrobatInfo {
    std::string program;  // "" when no viewer is known
    bool exists = false;  // the program file is there
    int majorVersion = 0;
};

enum Tab { kTabGeneral = 0, kTabAdvanced = 1, kTabBandwidth = 2 };
enum Spinner { kNoSpinner = -1, kLatency = 0, kPacketSize = 1 };

// Key code of Pause.
inline constexpr int kKeyPause = 19;

// The controls' values, enabled and visible states.
struct OptDlgControls {
    // General: print group
    int optPrint = 0;  // 0 "Use Quorvex Application", 1 "Use Acrobat(R) Application"
    bool optPrintAcrobatEnabled = false;
    bool lblAcrobatWrongVisible = true;
    // General: view group
    int optPrintOption = 0;  // 0 no preview, 1 preview with Quorvex, 2 preview with Acrobat
    bool optPrintOptionEnabled[3] = {true, true, false};
    bool chkDsplPrntDlg = true;
    bool chkDsplPrntDlgVisible = true;
    bool chkMultiDoc = true;
    // General: help group
    int optHelp = 0;  // 0 local, 1 web
    std::string feedbackAddress;
    // Advanced
    bool chkAdvancedOptBtn = true;
    bool chkEmailOpt = false;
    bool chkExitOpt = true;
    bool chkPrntProp = false;
    bool chkProgressBar = true;
    bool chkAutoUpdate = false;
    bool chkBWThrottle = false;
    bool chkProgressLog = false;
    bool chkDebugICA_VC = false;
    bool chkDebugRDP_VC = false;
    bool advancedPanelEnabled = true;  // enables the four boxes below it as well
    std::string txtSpoolPath;
    // Bandwidth throttling
    SpinRange latencyRange = kLatencySpinner.builtIn;
    SpinRange packetSizeRange = kPacketSizeSpinner.builtIn;
    std::string latencyText = "0";
    std::string packetSizeText = "1400";
    std::string lblFreqDesc;
    std::string lblSizeDesc;
    bool bandwidthPanelEnabled = false;
    // Tabs and buttons
    bool advancedTabAvailable = true;
    bool bandwidthTabAvailable = false;
    int currentTab = kTabGeneral;
    bool applyEnabled = false;
    bool defaultSettingsEnabled = true;
};

class OptDlgLogic {
  public:
    struct Dependencies {
        Settings* settings = nullptr;          // required
        AppState* state = nullptr;             // required: the running program's flags
        const ModuleIni* moduleIni = nullptr;  // null: no module.ini known
        UserMessages* messages = nullptr;      // message boxes titled "Quorvex"
        int language = 1033;
        // What is known of the external viewer; empty: no viewer known.
        std::function<AcrobatInfo()> acrobat;
        // The tray menu's exit entry (10) and settings entry (2).
        std::function<void(bool)> setExitEntryEnabled;
        std::function<void(bool)> setSettingsEntryEnabled;
        // The running program takes over the printing and previewer choices.
        std::function<void()> takeOverChoices;
        // RestoreDefaultSettings; asked first with confirmDefaults (the question box).
        std::function<void()> restoreDefaults;
        std::function<bool()> confirmDefaults;
        // The spool path chosen with the folder chooser in this run of the program
        // ("" while none was chosen); it outlives the dialog.
        std::string* chosenSpoolPath = nullptr;
    };
    explicit OptDlgLogic(Dependencies deps);

    OptDlgControls& controls() { return c_; }
    const OptDlgControls& controls() const { return c_; }

    // Load: captions are the form's; this marks the form as loading, runs
    // LoadOptions, settles "Default Settings" and disables Apply.
    void Form_Load();
    // A key reaching the dialog; the first one ends the loading state. Pause (19)
    // without a modifier as that first key makes both tabs available for this opening.
    void KeyDown(int keyCode, bool modifierDown);
    bool loading() const { return loading_; }
    bool pauseOverride() const { return pauseOverride_; }

    void LoadOptions();

    // Reactions (each logs its handler's name and enables Apply).
    void optPrintOption_Click(int index);
    void optPrint_Click(int index);
    void chkExitOpt_Click(bool checked);
    void chkBWThrottle_Click(bool checked);
    // Any other box or button (name as "chkEmailOpt", "optHelp").
    void Control_Click(const std::string& name);
    // A spinner's text as typed: only digits are kept (the result is what the box shows).
    std::string Spinner_Change(Spinner which, const std::string& typed);
    // Leaving a spinner: an empty text (and "0" in the packet-size spinner) takes the lower bound.
    void Spinner_LostFocus(Spinner which);
    // The folder chooser's result; "" when nothing was chosen. Returns true when the
    // choice differs from the box (the box then shows it and res. 195 is shown).
    bool cmdBrowse_Chosen(const std::string& folder);
    // Where the folder chooser opens: the box's folder, else the nearest folder that exists.
    std::string BrowseStart() const;
    // The feedback address when it is a web address (http or https); "" otherwise (logged).
    std::string FeedbackToOpen() const;

    struct Outcome {
        bool close = false;
        Spinner focus = kNoSpinner;  // the spinner to give the focus back to
    };
    // 1 Apply, 2 restore defaults, 3 cancel, 5 OK.
    Outcome TakeAction(int action);
    // The spinner whose value lies outside its bounds (the first), or kNoSpinner.
    Spinner RefusedSpinner() const;
    // "<label>: <range text>" of a spinner.
    std::string RefusalText(Spinner which) const;

    void Click_OKButton();
    void Click_DfltSettings();
    // The set-up program has imported the defaults: the controls show them.
    void DefaultsImported();

    // The option dump lines (without the title).
    std::vector<std::string> OptionDump() const;
    // Lines of the last save that could not be stored ("" parts saved).
    const std::vector<std::string>& notStored() const { return notStored_; }

  private:
    void applyViewRule();
    void applyAcrobat7Rule();
    bool acrobat7Locked() const;
    void settleTabs();
    void changed(const std::string& handler);
    void logDump(const std::string& title) const;
    void failed(const std::string& what);
    std::string& spinnerText(Spinner which);
    const SpinRange& spinnerRange(Spinner which) const;

    Dependencies deps_;
    OptDlgControls c_;
    AcrobatInfo acrobat_;
    bool loading_ = false;
    bool pauseOverride_ = false;
    bool keySeen_ = false;
    std::vector<std::string> notStored_;
};

}  // namespace qv::options
