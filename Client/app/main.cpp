// Quorvex.EXE: the per-user tray program. It takes no command line.
#include <QApplication>

#include <cstdio>

#include "Client/about/ui/DesktopHelp.h"
#include "Client/about/ui/frmAbout.h"
#include "Client/acrobat/SystemParts.h"
#include "Client/app/frmMain.h"
#include "Client/core/AppState.h"
#include "Client/core/ModuleIni.h"
#include "Client/hostreg/ModuleIniLocation.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/dispatch/PrintDispatch.h"
#include "Client/core/dispatch/qt/FrmPreviewControl.h"
#include "Client/core/startup/CleanDrive.h"
#include "Client/core/startup/InstanceLock.h"
#include "Client/core/startup/StartupFlags.h"
#include "Client/options/ui/OptionsOpener.h"
#include "Client/options/ui/PresetterRun.h"
#include "Client/printing/qt/PrintingService.h"
#include "platform/diag/Diag.h"
#include "platform/qt/MessageBoxMessages.h"
#include "platform/qt/QtTimerService.h"
#include "platform/registry/Registry.h"
#include "platform/system/Language.h"

// The version record: the driver finds "QVFILEVERSION=" in this file and announces
// the version to the server.
[[gnu::used]] static const char kVersionRecord[] = "QVFILEVERSION=" QUORVEX_FILE_VERSION;

int main(int argc, char** argv) {
    // Files already in place when this process began are left-overs of an earlier run.
    const auto leftOverCutoff = qv::startup::LeftOverCutoff();

    // A second instance ends at once, without a window, a message or a log line.
    qv::startup::InstanceLock lock;
    if (lock.InstanceCheck()) {
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Quorvex"));

    qv::reg::HiveRegistry registry;
    qv::Settings settings(registry);
    qv::SystemClock clock;
    qv::qt::QtTimerService timers;
    qv::qt::MessageBoxMessages messages;
    qv::AppState& state = qv::appState();
    const std::string logFileName = "QVClient_" + qv::StampText(clock) + ".log";

    qv::startup::CleanDrive(settings, leftOverCutoff);
    qv::startup::ReadStartupFlags(settings, state, qv::startup::ProgramFolder());
    // The platform layers' diagnostics (a printer setting left out of a job, a skipped
    // registry line) go to the progress log when it is kept, else to standard error.
    qv::diag::setSink([](std::string_view line) {
        if (qv::gbDebug && qv::processLog() != nullptr) {
            qv::Trace(line);
        } else {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        }
    });

    qv::app::frmMain::Dependencies deps;
    deps.settings = &settings;
    deps.state = &state;
    deps.clock = &clock;
    deps.timers = &timers;
    deps.messages = &messages;
    deps.lock = &lock;
    deps.logFileName = logFileName;
    deps.closeOnSignals = true;
    qv::app::frmMain form(deps);

    // The external PDF viewer, driven through the viewer bridge beside this program.
    qv::acrobat::SystemAcrobat viewer(
        {&settings, &clock, &messages, qv::qt::waitWithEvents, qv::startup::ProgramFolder()});
    qv::acrobat::Acrobat& acrobat = viewer.acrobat();
    form.setFindAcrobatReader([&acrobat] { acrobat.FindAcrobatReader(); });
    form.setCloseAcrobat([&acrobat] { acrobat.CloseAcrobat(); });
    form.setAcrobatMajorVersion([&acrobat] { return static_cast<int>(acrobat.acrobatVersion()); });

    // Printing serves the previewer's print commands; dispatch hands each claimed
    // job to direct printing, to the previewer or to the external viewer by the print option.
    qv::printing::PrintingService printing(
        {&settings, &state, &clock, &timers, &messages, qv::qt::waitWithEvents,
         [&acrobat](const std::string& printer, const std::string& path, std::string& why) {
             return acrobat.PrintToPrinter2(printer, path, why);
         }});
    qv::preview::PreviewerServices previewServices;
    previewServices.settings = &settings;
    previewServices.state = &state;
    previewServices.setSettingsMenuEnabled = [&form](bool on) { form.trayMenu().SetEnabled(2, on); };
    // The viewer found by the last configuration step.
    previewServices.viewerKnown = [&acrobat] { return !acrobat.acrobatPath().empty(); };
    // Help Topics and About, from the tray and from the previewer.
    const auto showHelp = [&settings] { qv::about::ShowClientHelp(settings); };
    const auto showAbout = [&settings, &messages] {
        qv::about::frmAbout::Show({&settings, &messages, nullptr});
    };
    form.setShowHelp(showHelp);
    form.setShowAbout(showAbout);
    previewServices.showHelp = showHelp;
    previewServices.showAbout = showAbout;
    qv::dispatch::FrmPreviewControl previewer(previewServices, printing);
    qv::dispatch::PrintDispatch::Dependencies dispatchDeps;
    dispatchDeps.settings = &settings;
    dispatchDeps.state = &state;
    dispatchDeps.previewer = &previewer;
    dispatchDeps.acrobat = &acrobat;
    dispatchDeps.setSettingsMenuEnabled = previewServices.setSettingsMenuEnabled;
    qv::dispatch::PrintDispatch dispatch(dispatchDeps);
    form.setDispatch(&dispatch);

    // The options dialog, from the tray's "Settings" entry and its double click.
    // The module.ini of the remote-display client that start-up found.
    const qv::ModuleIni moduleIni = qv::hostreg::FoundClientModuleIni(settings, state);
    qv::options::OptDlgLogic::Dependencies optionDeps;
    optionDeps.settings = &settings;
    optionDeps.state = &state;
    optionDeps.moduleIni = &moduleIni;
    optionDeps.messages = &messages;
    optionDeps.language = qv::sys::languageFromEnvironment();
    optionDeps.setExitEntryEnabled = [&form](bool on) { form.trayMenu().SetEnabled(10, on); };
    optionDeps.setSettingsEntryEnabled = [&form](bool on) { form.trayMenu().SetEnabled(2, on); };
    optionDeps.takeOverChoices = [&printing, &acrobat] {
        printing.handler().reloadFlags();
        acrobat.FindAcrobatReader();
    };
    optionDeps.acrobat = [&acrobat] {
        const qv::acrobat::Acrobat::Info found = acrobat.CurrentInfo();
        return qv::options::AcrobatInfo{found.program, found.exists, found.majorVersion};
    };
    qv::options::OptionsOpener* opener = nullptr;
    // The dialog shows the defaults once the set-up program has imported them.
    optionDeps.restoreDefaults = [&form, &opener] {
        form.RestoreDefaultSettings([&opener](const std::string& program, const std::vector<std::string>& args,
                                              const qv::sys::SpawnOptions& spawn) {
            return qv::options::StartAndNotify(program, args, spawn, opener, [&opener] {
                if (qv::options::frmOptDlg* dialog = opener->dialog()) {
                    dialog->DefaultsImported();
                }
            });
        });
    };
    qv::options::OptionsOpener options(optionDeps);
    opener = &options;
    form.setOptionsDialog([&options] { options.Open(); });

    form.Form_Load();
    // A default printer changed for a print that never finished is put back.
    printing.handler().RestoreDefaultPrinterAfterCrash();
    return QApplication::exec();
}
