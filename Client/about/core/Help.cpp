/*
 * Chooses between the on-line help page and the installed user's guide, and reports which one was
 * shown. ShowHelp reads the raw HelpMode value and asks the HelpHost whether the machine is
 * on-line and whether a browser opened. When the browser is not used, it builds the guide's path
 * with GuideIndex and falls back to the English guide when the language's own guide is absent. The
 * host then shows that page. HelpPlacementFor sizes the host's help window by language.
 */
#include "Client/about/core/Help.h"

#include <sys/stat.h>

#include "Client/core/ProgressLog.h"
#include "platform/desktop/Browser.h"
#include "platform/system/Language.h"

namespace qv::about {

namespace {

void trace(const std::string& text) {
    Trace("frmMain.ShowHelp -- " + text);
}

}  // namespace

// Only French and French-Canadian change the placement, widening it from 443 to 473; position and
// height keep the struct defaults.
HelpPlacement HelpPlacementFor(int language) {
    HelpPlacement p;
    if (language == qv::sys::French || language == qv::sys::FrenchCanadian) {
        p.width = 473;
    }
    return p;
}

// Example: "/opt/" with French gives "/opt/" + kGuideFolder + "/fr/index.html", and any other
// language gives "/opt/" + kGuideFolder + "/index.html". Nothing is inserted after programFolder,
// so it must end in a slash.
std::string GuideIndex(const std::string& programFolder, int language) {
    const bool french = language == qv::sys::French || language == qv::sys::FrenchCanadian;
    return programFolder + kGuideFolder + "/" + (french ? std::string(kFrenchGuideFolder) + "/" : "") +
           kGuideIndex;
}

HelpShown ShowHelp(const Settings& settings, HelpHost& host, const std::string& programFolder,
                   const std::string& address, int language) {
    // HelpMode is read raw: only "1" asks for the on-line help.
    std::string mode;
    settings.ReadRegistryValue(reg::Root::CurrentUser, kUserSettingsKey, "HelpMode", mode);
    // Online() is asked only when HelpMode is exactly "1". Every failure inside this block falls
    // through to the local guide instead of returning.
    if (mode == "1" && host.Online()) {
        if (!qv::desktop::isWebAddress(address)) {
            trace("the help address is not a web address: " + address);
        } else if (host.OpenWebHelp(address)) {
            return HelpShown::Online;
        } else {
            // No browser could be started: the user still gets help, from the guide.
            trace("no browser could be started for " + address + "; the local guide is shown");
        }
    }
    std::string index = GuideIndex(programFolder, language);
    struct stat st {};
    // The English path replaces the language's path only when the latter is not a regular file.
    // For English there is no other path, and the check below decides.
    if ((::stat(index.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) && language != qv::sys::English) {
        trace("the user's guide in this language is missing: " + index + "; the English guide is shown");
        index = GuideIndex(programFolder, qv::sys::English);
    }
    // This is checked again because the English fallback may be missing too. On Missing, the host
    // is never asked to show anything.
    if (::stat(index.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        trace("the user's guide is missing: " + index);
        return HelpShown::Missing;
    }
    host.ShowLocalHelp(index);
    return HelpShown::Local;
}

}  // namespace qv::about
