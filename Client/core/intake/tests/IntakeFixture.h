#pragma once
// The intake tests' shared set-up: a home with hives, a progress log and the spool
// watcher over the real folders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/core/AppState.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/intake/JobDispatch.h"
#include "Client/core/intake/JobIntake.h"
#include "Client/core/intake/SpoolAccess.h"
#include "Client/core/intake/SpoolWatcher.h"
#include "Client/core/startup/FolderOps.h"
#include "Client/core/startup/PrivateTemp.h"
#include "Client/core/startup/tests/TempHome.h"
#include "platform/clock/TestClock.h"

namespace qv::intake::test {

using qv::test::TempHome;
namespace in = qv::intake;

// Keeps every message shown, as the user would have seen them.
class ShownMessages final : public qv::UserMessages {
  public:
    void show(const std::string& text, qv::MessageIcon) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// A home with hives, a progress log and the spool watcher over the real folders.
class Intake : public ::testing::Test {
  protected:
    Intake() : registry(home.hives()), settings(registry) {
        registry.createKey(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client");
        state.gsSpoolPath = home.spool;
        qv::ProgressLog::Dependencies d;
        d.clock = &clock;
        log = std::make_unique<qv::ProgressLog>(d);
        log->OpenProgressLog("QVClient_test.log");
        qv::setProcessLog(log.get());
        qv::gbDebug = true;
    }
    ~Intake() override {
        qv::gbDebug = false;
        qv::setProcessLog(nullptr);
    }
    std::string logText() const { return TempHome::read(log->path()); }
    bool logged(const std::string& line) const { return logText().find(line) != std::string::npos; }
    in::SpoolWatcher makeWatcher() {
        in::SpoolWatcher::Hooks hooks;
        hooks.deliverFileEnd = [this] {
            calls.push_back("FILEEND");
            state.gbVCTransferInProcess = false;
        };
        hooks.closeAcrobat = [this] { calls.push_back("CloseAcrobat"); };
        hooks.cleanDrive = [this] { calls.push_back("CleanDrive"); };
        hooks.unloadAllForms = [this] { calls.push_back("UnloadAllForms"); };
        hooks.acrobatMajorVersion = [this] { return acrobatVersion; };
        in::SpoolWatcher w(settings, state, clock, hooks);
        return w;
    }
    // Names in the private folder, sorted.
    std::vector<std::string> taken() const { return qv::startup::ListJobFiles(home.privateFolder(), ".pdf"); }
    void job(const std::string& base, size_t size = 4096) {
        TempHome::write(home.spool + base + ".ppf", size);
        TempHome::write(home.spool + base + ".pcf", 40);
    }

    TempHome home;
    qv::reg::HiveRegistry registry;
    qv::Settings settings;
    qv::AppState state;
    qv::TestClock clock;
    std::unique_ptr<qv::ProgressLog> log;
    std::vector<std::string> calls;
    int acrobatVersion = 0;
};

// Hands each job to the real intake-only dispatch and keeps the order of the names taken.
class Recording final : public qv::JobDispatch {
  public:
    Recording(qv::JobDispatch& inner, std::vector<std::string>& order) : inner_(inner), order_(order) {}
    void ProcessJob(std::string& spoolPath) override {
        inner_.ProcessJob(spoolPath);
        order_.push_back(qv::startup::FileNamePart(spoolPath));
    }

  private:
    qv::JobDispatch& inner_;
    std::vector<std::string>& order_;
};

inline const std::string kStamp = "2612052222000";  // the test clock's start, tick 1000 (mod 100 = 0)

}  // namespace qv::intake::test
