/*
 * Runs the options dialog as plain state in c_, with no window code. Form_Load and LoadOptions
 * fill c_ from Settings, the current user's registry key and the driver's section of module.ini.
 * The click and change handlers edit c_ and turn Apply on. TakeAction sends Apply, OK, Default
 * Settings and Cancel to their handlers. Click_OKButton writes c_ back, collects each store that
 * fails in notStored_, and then copies the values that take effect at once into AppState. The
 * flags loading_, keySeen_ and pauseOverride_ live across calls, and pauseOverride_ keeps the
 * Advanced and Bandwidth tabs open through every reload after a Pause.
 */
#include "Client/options/core/OptDlgLogic.h"

#include <sys/stat.h>

#include <cstdlib>

#include "Client/core/AppState.h"
#include "Client/core/ModuleIni.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/resources/StringTable.h"
#include "platform/diag/Diag.h"
#include "platform/system/Environment.h"

namespace qv::options {

namespace {

// The message id cmdBrowse_Chosen loads and shows after a new spool folder is taken.
constexpr int kResNextLaunch = 195;  // "This modification will take effect the next time ..."

// stat follows symbolic links, so a link to a directory counts as a folder; a stat failure counts
// as not a folder.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any kind of entry counts, a folder as much as a file; a stat failure for any reason, such as a
// missing entry or a parent that cannot be searched, counts as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The stored spool path as the box shows it: without its trailing "/", except the root.
std::string shownPath(std::string path) {
    // "/data/spool//" becomes "/data/spool", "/" stays "/", and "" stays "".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Every boolean that Click_OKButton stores is written in this "1"/"0" form.
const char* flagText(bool on) {
    return on ? "1" : "0";
}

// Used only for OptionDump's option-button lines; the check boxes there use "1"/"0".
const char* vbBool(bool on) {
    return on ? "True" : "False";
}

// The driver's reading of its log switch: a leading decimal number, nonzero is on.
bool logSwitchOn(const std::string& text) {
    // atoi skips leading blanks, reads an optional sign and digits, and stops at the first other
    // character: "2x" gives 2 (on), "-1" is on, and "0", "" or "off" give 0 (off).
    return std::atoi(text.c_str()) != 0;
}

bool isWebAddress(const std::string& address) {
    auto starts = [&](const char* scheme) {
        const std::string s(scheme);
        if (address.size() <= s.size()) {
            return false;
        }
        for (size_t i = 0; i < s.size(); ++i) {
            // The scheme literals are lower case, so only the address side needs to be lowered.
            if (std::tolower(static_cast<unsigned char>(address[i])) != s[i]) {
                return false;
            }
        }
        return true;
    };
    for (char ch : address) {
        // This refuses space, tab, line ends and other control bytes; bytes above 127 pass because
        // the char is read as unsigned.
        if (static_cast<unsigned char>(ch) <= ' ') {
            return false;  // no blanks or control characters in an address handed to the desktop
        }
    }
    return starts("http://") || starts("https://");
}

}  // namespace

// c_ keeps its default state until Form_Load or LoadOptions fills it.
OptDlgLogic::OptDlgLogic(Dependencies deps) : deps_(std::move(deps)) {}

void OptDlgLogic::Form_Load() {
    Trace("BEGIN - frmOptDlg.Form_Load", 1);
    loading_ = true;
    // Resetting these lets each showing start fresh, so a Pause pressed in an earlier showing does
    // not open the tabs again.
    keySeen_ = false;
    pauseOverride_ = false;
    LoadOptions();
    // "Default Settings" needs the defaults file in the RDP components' folder.
    const std::string rdpPath = deps_.settings->GetSetting(kApp, kSectionSettings, "RDPPath", "");
    // withTrailingSlash accepts RDPPath with or without its slash: "/opt/rdp" and "/opt/rdp/" both
    // test "/opt/rdp/Quorvex.reg". An empty RDPPath disables the button without a file check.
    c_.defaultSettingsEnabled = !rdpPath.empty() && exists(sys::withTrailingSlash(rdpPath) + "Quorvex.reg");
    if (!c_.defaultSettingsEnabled) {
        Trace("frmOptDlg.Form_Load -- Quorvex.reg is not in the RDPPath folder \"" + rdpPath +
              "\": Default Settings is disabled");
    }
    c_.applyEnabled = false;
    Trace("END - frmOptDlg.Form_Load", -1);
}

void OptDlgLogic::KeyDown(int keyCode, bool modifierDown) {
    // Only the first key after Form_Load counts, because keySeen_ latches. Pause therefore opens
    // the tabs only when it is the first key pressed, and only when no modifier is held.
    if (keySeen_) {
        return;
    }
    keySeen_ = true;
    loading_ = false;
    if (keyCode == kKeyPause && !modifierDown) {
        Trace("frmOptDlg.Form_KeyDown -- Pause: the Advanced and Bandwidth Throttling tabs are available");
        pauseOverride_ = true;
        c_.advancedPanelEnabled = true;
        c_.bandwidthPanelEnabled = true;
        // Makes the tabs follow the panels at once, without a reload.
        settleTabs();
    }
}

void OptDlgLogic::LoadOptions() {
    Trace("BEGIN - frmOptDlg.LoadOptions", 1);
    Settings& s = *deps_.settings;
    auto flag = [&](const char* section, const char* name, bool def) { return s.GetFlag(section, name, def); };

    // 1. Check boxes.
    c_.chkAdvancedOptBtn = flag(kSectionSettings, "AdvanceOptBtn", true);
    c_.chkAutoUpdate = flag(kSectionSettings, "AutoUpdate", false);
    c_.chkEmailOpt = flag(kSectionSettings, "EmailOpt", false);
    c_.chkExitOpt = flag(kSectionSettings, "ExitOpt", true);
    c_.chkMultiDoc = flag(kSectionViewer, "MultiPrint", true);
    c_.chkProgressLog = flag(kSectionSettings, "Debug", false);
    c_.chkProgressBar = flag(kSectionSettings, "ShowProgBar", true);
    c_.chkPrntProp = flag(kSectionSettings, "SetProp", false);
    c_.chkBWThrottle = flag(kSectionSettings, "BWThrottleOptBtn", false);
    c_.chkDsplPrntDlg = flag(kSectionViewer, "PrintCopyN", true);
    // When there is no module.ini the box is unchecked; otherwise a missing Log key reads as "0",
    // which is off.
    c_.chkDebugICA_VC = deps_.moduleIni != nullptr && logSwitchOn(deps_.moduleIni->read("Log", "0"));
    {
        std::string vcdebug;
        // The box is checked only when VCDEBUG exists and parses to a number above zero. A missing
        // value, a value parseStoredNumber rejects, or 0 leaves it clear.
        const bool found = s.ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "VCDEBUG", vcdebug);
        auto n = found ? parseStoredNumber(vcdebug) : std::nullopt;
        c_.chkDebugRDP_VC = n && *n > 0;
    }

    // 2. The advanced options panel (and the boxes that follow it).
    c_.advancedPanelEnabled = c_.chkAdvancedOptBtn || pauseOverride_;

    // 3. The spool path; an empty setting takes the one the driver's section names.
    std::string path = s.GetSetting(kApp, kSectionSettings, "Path", "");
    // This fallback writes Path into Settings while the dialog loads, before any OK, so later
    // loads find it there.
    if (path.empty() && deps_.moduleIni != nullptr) {
        path = deps_.moduleIni->read("Path", "");
        if (!path.empty()) {
            s.SaveSetting(kApp, kSectionSettings, "Path", path);
        }
    }
    // The box shows the path without its trailing slash. A path that is not a folder is only
    // traced, and it is still shown.
    c_.txtSpoolPath = shownPath(path);
    if (!path.empty() && !isFolder(path)) {
        Trace("frmOptDlg.LoadOptions -- the spool path is not a folder : " + path);
    }

    // 4. Print group.
    acrobat_ = deps_.acrobat ? deps_.acrobat() : AcrobatInfo{};
    const bool known = !acrobat_.program.empty();
    const bool acPdf = flag(kSectionViewer, "AcPDF", false);
    // If Acrobat is known but its program is missing, Quorvex is selected while the Acrobat choice
    // stays enabled.
    c_.optPrint = acPdf && known && acrobat_.exists ? 1 : 0;
    c_.optPrintAcrobatEnabled = known;
    c_.lblAcrobatWrongVisible = !known;

    // 5. Help group.
    std::string helpMode;
    s.ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "HelpMode", helpMode);
    // Only the exact text "1" selects the second help option; a missing value or any other text
    // gives 0.
    c_.optHelp = helpMode == "1" ? 1 : 0;

    // 6. View group.
    const std::string action = s.GetSetting(kApp, kSectionViewer, "Action", "0");
    auto n = parseStoredNumber(action);
    // Only 0, 1 and 2 name an option; "3" or unparseable text is traced and shows as No Preview.
    if (n && *n <= 2) {
        c_.optPrintOption = static_cast<int>(*n);
    } else {
        Trace("frmOptDlg.LoadOptions -- Action \"" + action + "\" names no print option; No Preview is shown");
        c_.optPrintOption = 0;
    }
    c_.optPrintOptionEnabled[0] = true;
    c_.optPrintOptionEnabled[1] = true;
    // Preview with Acrobat is offered only while Acrobat printing is selected.
    c_.optPrintOptionEnabled[2] = c_.optPrint == 1;
    // The Acrobat 7 lock runs after the enabled flags are set so it can override them.
    // applyViewRule runs last because it depends on the final option.
    if (c_.optPrint == 1 && acrobat7Locked()) {
        applyAcrobat7Rule();
    }
    applyViewRule();

    // 7. Feedback address.
    std::string feedback;
    s.ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "FeedbackURL", feedback);
    // An empty or missing value falls back to the default address. The address is checked only
    // later, in FeedbackToOpen.
    c_.feedbackAddress = feedback.empty() ? kDefaultFeedbackUrl : feedback;

    // 8. Spinners.
    std::string why;
    // All four reads share the one why string, and it is traced once after them if it is not
    // empty.
    c_.latencyRange = ReadSpinRange(s, kLatencySpinner, &why);
    c_.packetSizeRange = ReadSpinRange(s, kPacketSizeSpinner, &why);
    // Each value is read after its range because the range is passed in to check it.
    c_.latencyText = std::to_string(ReadSpinValue(s, kLatencySpinner, c_.latencyRange, &why));
    c_.packetSizeText = std::to_string(ReadSpinValue(s, kPacketSizeSpinner, c_.packetSizeRange, &why));
    c_.lblFreqDesc = RangeText(kLatencySpinner.rangeId, c_.latencyRange, deps_.language);
    c_.lblSizeDesc = RangeText(kPacketSizeSpinner.rangeId, c_.packetSizeRange, deps_.language);
    if (!why.empty()) {
        Trace("frmOptDlg.LoadOptions -- " + why);
    }

    // 9. The tray menu's settings entry.
    if (deps_.setSettingsEntryEnabled) {
        // The tray entry follows the stored SettingsOpt on every load; no box in this dialog
        // changes it.
        deps_.setSettingsEntryEnabled(flag(kSectionSettings, "SettingsOpt", true));
    }

    // 10. Tabs, Apply, the progress bar, the dump.
    c_.bandwidthPanelEnabled = flag(kSectionSettings, "BWThrottleOptBtn", false) || pauseOverride_;
    settleTabs();
    c_.applyEnabled = false;
    // The progress-bar preference reaches AppState on every load, even without OK.
    deps_.state->gbShowProgressBar = c_.chkProgressBar;
    logDump("frmOptDlg.LoadOptions");
    Trace("END - frmOptDlg.LoadOptions", -1);
}

bool OptDlgLogic::acrobat7Locked() const {
    // Only major version 7 is ever locked.
    if (acrobat_.majorVersion != 7) {
        return false;
    }
    std::string lock;
    const bool found =
        deps_.settings->ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "Adobe7Lock", lock);
    // A missing Adobe7Lock value counts as locked; when the value exists, only "1" locks. For
    // example "0" unlocks.
    return !found || lock == "1";
}

void OptDlgLogic::applyAcrobat7Rule() {
    // Forces Acrobat preview without checking its enabled flag. Callers reach this only with
    // Acrobat printing on, where that flag is already true.
    c_.optPrintOptionEnabled[0] = false;
    c_.optPrintOptionEnabled[1] = false;
    c_.optPrintOption = 2;
}

void OptDlgLogic::applyViewRule() {
    // The print-dialog box is hidden while Acrobat preview is selected.
    c_.chkDsplPrntDlgVisible = c_.optPrintOption != 2;
}

void OptDlgLogic::settleTabs() {
    // Call this after any panel change. If the current tab becomes unavailable, General is
    // selected instead.
    c_.advancedTabAvailable = c_.advancedPanelEnabled;
    c_.bandwidthTabAvailable = c_.bandwidthPanelEnabled;
    if ((c_.currentTab == kTabBandwidth && !c_.bandwidthTabAvailable) ||
        (c_.currentTab == kTabAdvanced && !c_.advancedTabAvailable)) {
        c_.currentTab = kTabGeneral;
    }
}

void OptDlgLogic::changed(const std::string& handler) {
    // Every user edit goes through here: it traces the handler's name and turns Apply on.
    Trace("frmOptDlg." + handler);
    c_.applyEnabled = true;
}

void OptDlgLogic::optPrintOption_Click(int index) {
    // An out-of-range or disabled index is ignored and leaves Apply unchanged.
    if (index < 0 || index > 2 || !c_.optPrintOptionEnabled[index]) {
        return;
    }
    c_.optPrintOption = index;
    applyViewRule();
    changed("optPrintOption_Click(" + std::to_string(index) + ")");
}

void OptDlgLogic::optPrint_Click(int index) {
    // Index 1 is refused while the Acrobat choice is disabled.
    if (index < 0 || index > 1 || (index == 1 && !c_.optPrintAcrobatEnabled)) {
        return;
    }
    c_.optPrint = index;
    c_.optPrintOptionEnabled[2] = index == 1;
    // Acrobat preview is disabled when Quorvex printing is chosen, so the selection moves to
    // Quorvex preview (1).
    if (index == 0 && c_.optPrintOption == 2) {
        c_.optPrintOption = 1;
    }
    if (acrobat7Locked()) {
        if (index == 1) {
            applyAcrobat7Rule();
        } else {
            c_.optPrintOptionEnabled[0] = true;
            c_.optPrintOptionEnabled[1] = true;
        }
    }
    applyViewRule();
    changed("optPrint_Click(" + std::to_string(index) + ")");
}

void OptDlgLogic::chkExitOpt_Click(bool checked) {
    c_.chkExitOpt = checked;
    // The tray's exit entry follows at once, saved or not.
    if (deps_.setExitEntryEnabled) {
        deps_.setExitEntryEnabled(checked);
    }
    changed("chkExitOpt_Click");
}

void OptDlgLogic::chkBWThrottle_Click(bool checked) {
    c_.chkBWThrottle = checked;
    // The panel follows the box directly. A Pause override still reopens it on the next
    // LoadOptions, because pauseOverride_ stays set.
    c_.bandwidthPanelEnabled = checked;
    settleTabs();
    changed("chkBWThrottle_Click");
}

void OptDlgLogic::Control_Click(const std::string& name) {
    // Only traces and turns Apply on; no field of c_ changes here.
    changed(name + "_Click");
}

std::string& OptDlgLogic::spinnerText(Spinner which) {
    // Any value other than kLatency, kNoSpinner included, selects the packet-size text.
    return which == kLatency ? c_.latencyText : c_.packetSizeText;
}

const SpinRange& OptDlgLogic::spinnerRange(Spinner which) const {
    return which == kLatency ? c_.latencyRange : c_.packetSizeRange;
}

std::string OptDlgLogic::Spinner_Change(Spinner which, const std::string& typed) {
    // Non-digits are dropped, so typing "12a3" leaves "123". Apply turns on only when the kept
    // digits differ from the stored text.
    std::string digits = KeepDigits(typed);
    std::string& text = spinnerText(which);
    if (digits != text) {
        text = digits;
        changed(which == kLatency ? "PVNumPacketFreq_Change" : "PVNumPacketSize_Change");
    }
    return text;
}

void OptDlgLogic::Spinner_LostFocus(Spinner which) {
    const SpinnerSpec& spec = which == kLatency ? kLatencySpinner : kPacketSizeSpinner;
    std::string& text = spinnerText(which);
    std::string digits = KeepDigits(text);
    const bool zero = !digits.empty() && digits.find_first_not_of('0') == std::string::npos;
    // Empty text, or all zeros when the spinner's zeroTakesLower is set, becomes the lower bound;
    // with a lower bound of 10, "000" becomes "10". An upper bound is never applied here, and
    // Apply is not touched.
    if (digits.empty() || (zero && spec.zeroTakesLower)) {
        text = std::to_string(spinnerRange(which).lower);
    }
}

Spinner OptDlgLogic::RefusedSpinner() const {
    // Latency is checked first, so when both spinners are out of range, latency is reported.
    if (!ReadSpinText(c_.latencyText, c_.latencyRange, kLatencySpinner.zeroTakesLower).inRange) {
        return kLatency;
    }
    if (!ReadSpinText(c_.packetSizeText, c_.packetSizeRange, kPacketSizeSpinner.zeroTakesLower).inRange) {
        return kPacketSize;
    }
    return kNoSpinner;
}

std::string OptDlgLogic::RefusalText(Spinner which) const {
    const SpinnerSpec& spec = which == kLatency ? kLatencySpinner : kPacketSizeSpinner;
    // The result is the spinner's label, ": ", and its range text in the dialog's language.
    return res::loadString(spec.labelId, deps_.language) + ": " +
           RangeText(spec.rangeId, spinnerRange(which), deps_.language);
}

bool OptDlgLogic::cmdBrowse_Chosen(const std::string& folder) {
    Trace("frmOptDlg.cmdBrowse_Click");
    // Returns false when the chooser is cancelled (empty) or the folder matches the box after
    // trimming slashes. Otherwise the choice is recorded in chosenSpoolPath, which Click_OKButton
    // needs before it stores a path.
    if (folder.empty() || shownPath(folder) == c_.txtSpoolPath) {
        return false;
    }
    c_.txtSpoolPath = shownPath(folder);
    if (deps_.chosenSpoolPath != nullptr) {
        *deps_.chosenSpoolPath = c_.txtSpoolPath;
    }
    c_.applyEnabled = true;
    if (deps_.messages != nullptr) {
        deps_.messages->show(res::loadString(kResNextLaunch, deps_.language), MessageIcon::Information);
    }
    return true;
}

std::string OptDlgLogic::BrowseStart() const {
    // Starts from the box, or from AppState's spool path when the box is empty, and walks up to
    // the nearest folder that exists.
    std::string at = shownPath(c_.txtSpoolPath.empty() ? deps_.state->gsSpoolPath : c_.txtSpoolPath);
    while (!at.empty() && !isFolder(at)) {
        // A path naming a file or a missing folder opens at the nearest folder above it.
        auto slash = at.find_last_of('/', at.size() > 1 ? at.size() - 2 : 0);
        at = slash == std::string::npos ? std::string() : at.substr(0, slash == 0 ? 1 : slash);
    }
    return at.empty() ? std::string("/") : at;
}

std::string OptDlgLogic::FeedbackToOpen() const {
    Trace("frmOptDlg.cmdFeedback_Click");
    if (!isWebAddress(c_.feedbackAddress)) {
        Trace("ERROR - frmOptDlg.cmdFeedback_Click(...) - 5 : FeedbackURL is not a web address: " +
              c_.feedbackAddress);
        // An empty result means there is nothing to open.
        return "";
    }
    return c_.feedbackAddress;
}

OptDlgLogic::Outcome OptDlgLogic::TakeAction(int action) {
    Trace("frmOptDlg.TakeAction(" + std::to_string(action) + ")");
    Outcome out;
    // 1 is Apply and 5 is OK, both of which store; 2 is Default Settings; 3 is Cancel; any other
    // code does nothing and returns an Outcome that neither closes nor focuses.
    switch (action) {
        case 1:
        case 5: {
            // Apply checks the spinners as OK does: no value outside its bounds is stored.
            Spinner refused = RefusedSpinner();
            if (refused != kNoSpinner) {
                // On a refusal nothing is stored and even OK leaves the dialog open, showing the
                // bandwidth tab with focus on the refused spinner.
                c_.currentTab = kTabBandwidth;
                if (deps_.messages != nullptr) {
                    deps_.messages->show(RefusalText(refused), MessageIcon::Exclamation);
                }
                out.focus = refused;
                break;
            }
            Click_OKButton();
            out.close = action == 5;
            break;
        }
        case 2:
            // Without a confirm callback, the defaults are restored without asking.
            if (!deps_.confirmDefaults || deps_.confirmDefaults()) {
                Click_DfltSettings();
            }
            break;
        case 3:
            Trace("frmOptDlg.CancelButton_Click");
            out.close = true;
            break;
        default:
            break;
    }
    return out;
}

void OptDlgLogic::failed(const std::string& what) {
    // Storing continues after a failure; each failed item is listed, traced and reported.
    notStored_.push_back(what);
    Trace("frmOptDlg.Click_OKButton -- could not store " + what);
    diag::report("Options: could not store " + what);
}

void OptDlgLogic::Click_OKButton() {
    Trace("BEGIN - frmOptDlg.Click_OKButton", 1);
    // notStored_ lists only this run's failures.
    notStored_.clear();
    Settings& s = *deps_.settings;
    auto save = [&](const char* section, const char* name, const std::string& value) {
        if (s.SaveSetting(kApp, section, name, value) != reg::kSuccess) {
            failed(std::string(section) + "\\" + name);
        }
    };
    // 1. Viewer.
    save(kSectionViewer, "PrintCopyN", flagText(c_.chkDsplPrntDlg));
    // One option feeds two keys: View is "1" only for No Preview, and Action holds the option's
    // index.
    save(kSectionViewer, "View", flagText(c_.optPrintOption == 0));
    save(kSectionViewer, "Action", std::to_string(c_.optPrintOption));
    save(kSectionViewer, "AcPDF", flagText(c_.optPrint == 1));
    // 2. Settings.
    save(kSectionSettings, "AdvanceOptBtn", flagText(c_.chkAdvancedOptBtn));
    save(kSectionSettings, "Debug", flagText(c_.chkProgressLog));
    save(kSectionSettings, "AutoUpdate", flagText(c_.chkAutoUpdate));
    save(kSectionSettings, "EmailOpt", flagText(c_.chkEmailOpt));
    save(kSectionSettings, "ExitOpt", flagText(c_.chkExitOpt));
    save(kSectionSettings, "SetProp", flagText(c_.chkPrntProp));
    save(kSectionSettings, "ShowProgBar", flagText(c_.chkProgressBar));
    save(kSectionSettings, "BWThrottleOptBtn", flagText(c_.chkBWThrottle));
    save(kSectionSettings, "HelpMode", flagText(c_.optHelp == 1));
    // 3. The spool path, once one was chosen in this run.
    const bool chosen = deps_.chosenSpoolPath != nullptr && !deps_.chosenSpoolPath->empty();
    const std::string spoolPath = sys::withTrailingSlash(c_.txtSpoolPath);
    if (chosen && !c_.txtSpoolPath.empty()) {
        save(kSectionSettings, "Path", spoolPath);
        save(kSectionSettings, "UserTemp", "0");
    }
    // 4. Numbers for the channel: only values inside the bounds reach the driver.
    auto dword = [&](const char* name, uint64_t value) {
        // The value goes to the user registry key as a DWORD, but a failure is listed under the
        // Settings section's name.
        if (s.WriteRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, name, std::to_string(value),
                                 reg::REG_DWORD) != reg::kSuccess) {
            failed(std::string(kSectionSettings) + "\\" + name);
        }
    };
    dword("VCDEBUG", c_.chkDebugRDP_VC ? 1 : 0);
    const SpinEntry latency = ReadSpinText(c_.latencyText, c_.latencyRange, kLatencySpinner.zeroTakesLower);
    const SpinEntry size =
        ReadSpinText(c_.packetSizeText, c_.packetSizeRange, kPacketSizeSpinner.zeroTakesLower);
    // An in-range value is stored and the box is rewritten in its parsed form, so "007" becomes
    // "7". An out-of-range value is only listed, and the earlier stored number stays.
    if (latency.inRange) {
        dword("Frequency", latency.value);
        c_.latencyText = std::to_string(latency.value);
    } else {
        failed("Settings\\Frequency (" + c_.latencyText + " is outside its range)");
    }
    if (size.inRange) {
        dword("MaxPacketSize", size.value);
        c_.packetSizeText = std::to_string(size.value);
    } else {
        failed("Settings\\MaxPacketSize (" + c_.packetSizeText + " is outside its range)");
    }
    // 5. The driver's section of module.ini.
    if (deps_.moduleIni == nullptr || !deps_.moduleIni->write("Log", flagText(c_.chkDebugICA_VC))) {
        failed("Log in section Quorvex of module.ini \"" + (deps_.moduleIni ? deps_.moduleIni->path() : "") +
               "\"");
    }
    if (chosen && !c_.txtSpoolPath.empty() &&
        (deps_.moduleIni == nullptr || !deps_.moduleIni->write("Path", " " + spoolPath))) {
        failed("Path in section Quorvex of module.ini \"" + (deps_.moduleIni ? deps_.moduleIni->path() : "") +
               "\"");
    }
    // 6. The running program takes over what applies at once.
    AppState& st = *deps_.state;
    // AppState takes these values even when some stores above failed.
    st.gbView = c_.optPrintOption == 0;
    st.gbPrintCopyN = c_.chkDsplPrntDlg;
    st.gbShowProgressBar = c_.chkProgressBar;
    // Saving the email option sets it anew, also after a failed send switched it off.
    st.gbEmailOpt = c_.chkEmailOpt;
    if (deps_.takeOverChoices) {
        deps_.takeOverChoices();
    }
    // 7.
    c_.applyEnabled = false;
    logDump("frmOptDlg.Click_OKButton");
    Trace("END - frmOptDlg.Click_OKButton", -1);
}

void OptDlgLogic::Click_DfltSettings() {
    Trace("BEGIN - frmOptDlg.Click_DfltSettings", 1);
    if (deps_.restoreDefaults) {
        // The values are reloaded after the restore. If the restore finishes later,
        // DefaultsImported reloads once more.
        deps_.restoreDefaults();
    }
    LoadOptions();
    c_.applyEnabled = false;
    Trace("END - frmOptDlg.Click_DfltSettings", -1);
}

void OptDlgLogic::DefaultsImported() {
    // The set-up program runs on its own; until it has written the defaults the
    // dialog showed the values before them, and OK would have stored those back.
    Trace("frmOptDlg.Click_DfltSettings -- the default settings were imported: loaded again");
    LoadOptions();
    c_.applyEnabled = false;
}

std::vector<std::string> OptDlgLogic::OptionDump() const {
    // One line per control: option buttons as True/False, check boxes as 1/0. The spinners and
    // spool path are not listed.
    auto check = [](bool on) { return std::string(on ? "1" : "0"); };
    return {
        " -- optPrintOption(No Preview) = " + std::string(vbBool(c_.optPrintOption == 0)),
        " -- optPrintOption(Preview with Quorvex) = " + std::string(vbBool(c_.optPrintOption == 1)),
        " -- optPrintOption(Preview with Acrobat Reader) = " + std::string(vbBool(c_.optPrintOption == 2)),
        " -- optPrintOption(Preview with Acrobat Reader).Enabled = " +
            std::string(vbBool(c_.optPrintOptionEnabled[2])),
        " -- chkMultiDoc.Value = " + check(c_.chkMultiDoc),
        " -- chkDsplPrntDlg.Value = " + check(c_.chkDsplPrntDlg),
        " -- optPrint(Use Quorvex Application) = " + std::string(vbBool(c_.optPrint == 0)),
        " -- optPrint(Use Acrobat Application) = " + std::string(vbBool(c_.optPrint == 1)),
        " -- optPrint(Use Acrobat Application).Enable = " + std::string(vbBool(c_.optPrintAcrobatEnabled)),
        " -- chkAdvancedOptBtn.Value  = " + check(c_.chkAdvancedOptBtn),
        " -- chkAutoUpdate.Value  = " + check(c_.chkAutoUpdate),
        " -- chkEmailOpt.Value  = " + check(c_.chkEmailOpt),
        " -- chkProgressLog.Value = " + check(c_.chkProgressLog),
        " -- chkDebugICA_VC.Value = " + check(c_.chkDebugICA_VC),
        " -- chkDebugRDP_VC.Value = " + check(c_.chkDebugRDP_VC),
        " -- chkPrntProp.Value = " + check(c_.chkPrntProp),
    };
}

void OptDlgLogic::logDump(const std::string& title) const {
    // The dump is traced only while the global gbDebug is set.
    if (!gbDebug) {
        return;
    }
    Trace(title);
    for (const std::string& line : OptionDump()) {
        Trace(line);
    }
}

}  // namespace qv::options
