#include "Client/about/ui/DesktopHelp.h"

#include "Client/about/ui/HelpWindow.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/startup/StartupFlags.h"
#include "platform/desktop/Browser.h"
#include "platform/desktop/HandOver.h"
#include "platform/desktop/Network.h"
#include "platform/system/Language.h"

namespace qv::about {

bool DesktopHelpHost::Online() {
    return qv::desktop::machineIsOnline();
}

bool DesktopHelpHost::OpenWebHelp(const std::string& address) {
    const std::optional<qv::desktop::DesktopCommand> browser = qv::desktop::defaultBrowser();
    if (!browser) {
        Trace("frmMain.OpenWebHelp -- the desktop names no browser for .html");
        return false;
    }
    std::vector<std::string> argv = qv::desktop::commandFor(*browser, address);
    const std::string program = argv.front();
    argv.erase(argv.begin());
    // A browser that is already running hands the page over and ends at once; a new
    // one keeps running. Either is a started browser; one failing at once is not.
    const qv::desktop::HandOverResult r =
        qv::desktop::handOver(program, argv, std::chrono::milliseconds(1500));
    if (!r.succeeded()) {
        Trace("frmMain.OpenWebHelp -- " + browser->desktopId +
              " failed: " + (r.started ? "exit code " + std::to_string(r.exitCode) : r.error));
    }
    return r.succeeded();
}

void DesktopHelpHost::ShowLocalHelp(const std::string& page) {
    HelpWindow::Open(QString::fromStdString(page), HelpPlacementFor(qv::sys::languageFromEnvironment()));
}

void ShowClientHelp(const Settings& settings) {
    DesktopHelpHost host;
    ShowHelp(settings, host, qv::startup::ProgramFolder(), kOnlineHelpAddress,
             qv::sys::languageFromEnvironment());
}

}  // namespace qv::about
