// Acroview.EXE, the viewer bridge: owns the conversation's name on the session bus and
// carries out each command on the user's PDF application. Started hidden by the client;
// takes no command line. A second bridge ends at once: the first one serves.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "Client/core/Settings.h"
#include "acroview/Bridge.h"
#include "acroview/SystemParts.h"
#include "platform/bus/ViewerBus.h"
#include "platform/registry/Registry.h"

namespace {

void logLine(const std::string& line) {
    std::fprintf(stderr, "Acroview.EXE: %s\n", line.c_str());
}

}  // namespace

int main() {
    // The signals that end the bridge are taken as events, so what it opened is closed.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const int signals = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    ::signal(SIGPIPE, SIG_IGN);

    qv::reg::HiveRegistry registry;
    qv::Settings settings(registry);
    qv::acroview::ChildProcesses processes;
    qv::acroview::Bridge::Dependencies deps;
    deps.findApplication = [&settings] { return qv::acroview::findApplication(settings); };
    deps.processes = &processes;
    deps.print = qv::acroview::printThroughCups;
    deps.log = logLine;
    qv::acroview::Bridge bridge(deps);

    bool closeAsked = false;
    qv::bus::ViewerService service(
        [&bridge](const std::string& text, const qv::bus::PrintOptions& options) { return bridge.Execute(text, options); },
                                   [&closeAsked] { closeAsked = true; });
    std::string error;
    switch (service.open(&error)) {
        case qv::bus::ViewerService::OpenResult::Serving:
            break;
        case qv::bus::ViewerService::OpenResult::NameTaken:
            return 0;
        case qv::bus::ViewerService::OpenResult::NoBus:
            logLine(error);
            return 1;
    }
    for (;;) {
        if (!service.process()) {
            logLine("the session bus is gone");
            break;
        }
        if (bridge.exitRequested() || closeAsked) {
            break;
        }
        pollfd fds[2] = {{service.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
        const int n = ::poll(fds, signals >= 0 ? 2 : 1, 1000);
        if (n > 0 && signals >= 0 && (fds[1].revents & POLLIN)) {
            break;
        }
        bridge.Reap();  // a viewer the user closed leaves no zombie behind
    }
    bridge.CloseAll();
    return 0;
}
