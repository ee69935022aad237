#pragma once
// Registration of the channel driver with the remote-display client: finds the
// client, makes every module.ini of its installation name the driver, fills the
// driver's section and puts the driver library beside the client when it is missing.
// The tray program runs it at start-up, the set-up program for a user and, as root,
// for the whole machine; the package takes the registration out again on removal.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
class Settings;
class UserMessages;
}  // namespace qv

namespace qv::hostreg {

inline constexpr const char* kDriverFile = "vdQuorvex6.dll";  // the library the Linux client loads
inline constexpr const char* kDriverListEntry = "Quorvex";
inline constexpr int kMsgNoClient = 184;

class Citrix {
  public:
    using LogFn = std::function<void(std::string_view text, int delta)>;
    struct Dependencies {
        Settings* settings = nullptr;      // per-user "RDP", "Path", "CitrixPath"; machine places
        UserMessages* messages = nullptr;  // res. 184 and the error boxes; none when null
        LogFn log;                         // progress-log lines; Trace when empty
        std::string programFolder;         // with "/": where the driver library to copy is
        std::string programVersion;        // major.minor.revision; the product's when empty
        std::string home;                  // for the per-user client; $HOME when empty
        std::string systemClient = "/opt/Citrix/ICAClient";  // the system-wide client's folder
        // The set-up program with "/DOIT": "Log" becomes "0" even over a value.
        bool forceLogOff = false;
        // Root's registration for the machine: every client found, no per-user values,
        // no message box.
        bool machineWide = false;
    };

    struct Found {
        std::string folder;       // the client folder with "/", or empty
        bool endProgram = false;  // no client and no RDP components: the caller ends
    };

    explicit Citrix(Dependencies deps);

    // Finds the client (the first place that names one; every place when machine-wide),
    // completes each module.ini below its search root and saves "CitrixPath".
    Found FindCitrixClient();

    // Checks the module.ini of the folder (with or without "/").
    void CheckModuleINI(const std::string& folder);

    // Takes out what the registration added to the module.ini: the list entry, the
    // "VirtualDriver" key, the driver's section and the driver copy beside the client
    // when it is the same as the program folder's library. False when the file
    // could not be changed.
    bool RemoveRegistration(const std::string& moduleIni);

    // The module.ini files this object completed (resolved paths).
    const std::set<std::string>& completed() const { return completed_; }

  private:
    void log(std::string_view text, int delta = 0);
    void checkFile(const std::string& file, const std::string& tree);
    void copyDriver(const std::string& home);
    std::string spoolEntry() const;
    Dependencies deps_;
    std::string tree_;  // the search root the walk runs in; links may not leave it
    std::set<std::string> completed_;
};

// The list with every "Quorvex" entry taken out (entries compared trimmed).
std::string WithoutListEntry(const std::string& list);

}  // namespace qv::hostreg
