#pragma once
// Presetter.EXE: prepares a user's settings. Imports the default settings file
// "Quorvex.reg" and the RDP settings file "SetUserRDP.reg" of the installation folder
// with SetQVRegkey, settles the per-user spool folder and registers the channel
// driver with the remote-display client. Runs once, without a window.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"

namespace qv {
class Settings;
class UserMessages;
class ProgressLog;
}  // namespace qv

namespace qv::presetter {

inline constexpr const char* kLogFileName = "QVClientSetDFLT.log";
inline constexpr const char* kImportTool = "SetQVRegkey";
inline constexpr const char* kDefaultsFile = "Quorvex.reg";
inline constexpr const char* kRdpFile = "SetUserRDP.reg";

// True when the upper-cased command line holds "/DOIT".
bool HasDoit(const std::vector<std::string>& args);

class Presetter {
  public:
    // Runs a program and waits for it; returns its exit status (-1: it did not start).
    using RunAndWait = std::function<int(const std::string& program, const std::vector<std::string>& args)>;
    struct Dependencies {
        const Clock* clock = nullptr;
        UserMessages* messages = nullptr;
        // The hives; HiveLocations::fromEnvironment() when empty.
        std::function<std::unique_ptr<reg::Registry>()> makeRegistry;
        RunAndWait runAndWait;       // sys::spawnAndWait when empty
        std::string programFolder;   // with "/": the driver library the registration copies
        std::string home;            // for the per-user client; $HOME when empty
        std::string systemClient = "/opt/Citrix/ICAClient";
    };

    Presetter(Dependencies deps, bool doit);
    ~Presetter();

    // The whole start sequence; returns the process exit status (0).
    int Run();

    // The procedures, in the order Run calls them.
    bool CreateObjects();
    void LookToOpenDebugFile();
    void CreateQuorvexUserProfile();
    void SetSpoolPathInRegistry();
    void SetModuleINI();
    void SetUserRDPRegKey();
    void ResetObjects();

    const std::string& spoolPath() const { return spoolPath_; }
    const std::string& clientFolder() const { return clientFolder_; }

  private:
    void log(std::string_view text, int delta = 0);
    void logError(std::string_view text);
    // Imports file from the installation folder; prefix is the "... vsPath = " text.
    void importFile(const std::string& installPath, const char* file, const std::string& prefix);

    Dependencies deps_;
    bool doit_;
    std::unique_ptr<reg::Registry> registry_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<ProgressLog> log_;
    bool logging_ = false;
    std::string spoolPath_;
    std::string clientFolder_;
};

}  // namespace qv::presetter
