// Presetter.EXE: the default-settings program.
//   Presetter.EXE [/DOIT]     prepares the current user's settings ("/DOIT" in any case,
//                             anywhere on the command line: the defaults are imported again)
//   Presetter.EXE /REGISTER   (root, the package) registers the driver with every
//                             remote-display client of the machine
//   Presetter.EXE /UNREGISTER (root, the package) takes that registration out again
// "/STATE=<file>" names the machine registration's state file (tests).
#include <cstdio>
#include <string>
#include <vector>

#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/core/startup/StartupFlags.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/text/AsciiCase.h"
#include "presetter/MachineRegistration.h"
#include "presetter/Presetter.h"

// The version record of our programs.
[[gnu::used]] static const char kVersionRecord[] = "QVFILEVERSION=" QUORVEX_FILE_VERSION;

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool registerMachine = false;
    bool unregisterMachine = false;
    std::string stateFile = qv::presetter::kDefaultStateFile;
    for (const std::string& arg : args) {
        registerMachine = registerMachine || qv::text::equalsNoCase(arg, "/REGISTER");
        unregisterMachine = unregisterMachine || qv::text::equalsNoCase(arg, "/UNREGISTER");
        if (arg.size() > 7 && qv::text::equalsNoCase(arg.substr(0, 7), "/STATE=")) {
            stateFile = arg.substr(7);
        }
    }

    if (registerMachine || unregisterMachine) {
        qv::reg::HiveRegistry registry;
        qv::Settings settings(registry);
        qv::presetter::MachineOptions options;
        options.settings = &settings;
        options.programFolder = qv::startup::ProgramFolder();
        options.stateFile = stateFile;
        options.out = [](std::string_view line) {
            std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
        };
        const int status = registerMachine ? qv::presetter::RegisterMachine(options)
                                           : qv::presetter::UnregisterMachine(options);
        std::fflush(stdout);
        return status;
    }

    qv::SystemClock clock;
    qv::ConsoleMessages messages;
    qv::presetter::Presetter::Dependencies deps;
    deps.clock = &clock;
    deps.messages = &messages;
    deps.programFolder = qv::startup::ProgramFolder();
    return qv::presetter::Presetter(deps, qv::presetter::HasDoit(args)).Run();
}
