#include "Client/acrobat/SystemParts.h"

#include <cups/cups.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "Client/acrobat/AcrobatSources.h"
#include "platform/system/Process.h"
#include "platform/system/ProcessList.h"
#include "platform/tiller/Tiller.h"

namespace qv::acrobat {
namespace {

class BusConversation final : public Conversation {
  public:
    explicit BusConversation(bus::EventWait wait) : client_(std::move(wait)) {}
    int bridgePid() { return client_.servicePid(); }
    bool present() override { return client_.servicePresent(); }
    bool open(std::chrono::milliseconds timeout) override { return client_.serviceAnswers(timeout); }
    bus::ViewerReply execute(const std::string& command, std::chrono::milliseconds timeout,
                             const bus::PrintOptions& options) override {
        return client_.execute(command, timeout, options);
    }
    void requestClose() override { client_.requestClose(); }

  private:
    bus::ViewerClient client_;
};

// Processes by name from /proc. The bridge counts only when it is this session's: a
// bridge of another session of the same user serves another bus, so it runs for this
// program only when it owns the name on this program's bus.
class ProcTable final : public ProcessTable {
  public:
    ProcTable(std::string bridgeName, BusConversation& conversation)
        : bridgeName_(std::move(bridgeName)), conversation_(conversation) {}
    bool ExistsInMemory(const std::string& name) override {
        if (name != bridgeName_) {
            return sys::processRunning(name);
        }
        const int pid = conversation_.bridgePid();
        if (pid <= 0) {
            return false;
        }
        const std::vector<int> named = sys::processesNamed(name);
        return std::find(named.begin(), named.end(), pid) != named.end();
    }
    void KillProcess(const std::string& name) override {
        if (name != bridgeName_) {
            sys::endProcesses(name);
            return;
        }
        const int pid = conversation_.bridgePid();
        const std::vector<int> named = sys::processesNamed(name);
        if (pid > 0 && std::find(named.begin(), named.end(), pid) != named.end() && ::kill(pid, SIGTERM) == 0) {
            // A new bridge can take the name only once this one has let it go: it is
            // waited for a short while (it closes the viewers it opened first).
            for (int i = 0; i < 100; ++i) {
                const std::vector<int> now = sys::processesNamed(name);
                if (std::find(now.begin(), now.end(), pid) == now.end()) {
                    break;
                }
                ::usleep(50000);
            }
        }
    }

  private:
    std::string bridgeName_;
    BusConversation& conversation_;
};

}  // namespace

std::vector<PrinterEntry> cupsPrinters() {
    std::vector<PrinterEntry> out;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
        const cups_dest_t& d = dests[i];
        PrinterEntry e;
        e.deviceName = d.instance ? std::string(d.name) + "/" + d.instance : std::string(d.name);
        const char* model = cupsGetOption("printer-make-and-model", d.num_options, d.options);
        const char* uri = cupsGetOption("device-uri", d.num_options, d.options);
        e.driverName = model ? model : "";
        e.port = uri ? uri : "";
        out.push_back(std::move(e));
    }
    cupsFreeDests(n, dests);
    return out;
}

std::string desktopApplicationPath() {
    auto app = DesktopPdfApplication();
    return app ? app->program : std::string();
}

struct SystemAcrobat::Parts {
    BusConversation conversation;
    ProcTable processes;
    Parts(bus::EventWait wait, const std::string& bridgeName)
        : conversation(std::move(wait)), processes(bridgeName, conversation) {}
};

SystemAcrobat::SystemAcrobat(Options options)
    : parts_(std::make_unique<Parts>(options.wait, options.bridgeProgram)) {
    Acrobat::Dependencies d;
    d.settings = options.settings;
    d.clock = options.clock;
    d.messages = options.messages;
    d.processes = &parts_->processes;
    d.conversation = &parts_->conversation;
    d.wait = options.wait;
    d.startHidden = [](const std::string& program) {
        sys::SpawnOptions spawn;
        spawn.hidden = true;
        return sys::spawnDetached(program, {}, spawn);
    };
    d.printers = cupsPrinters;
    d.printOptions = tiller::heldOptions;
    d.desktopApplication = desktopApplicationPath;
    d.bridgePath = options.programFolder + options.bridgeProgram;
    acrobat_ = std::make_unique<Acrobat>(std::move(d));
}

SystemAcrobat::~SystemAcrobat() = default;

}  // namespace qv::acrobat
