#pragma once
// Restoring a user's default settings: the set-up program "Presetter.EXE" in the
// installation folder is started with "/DOIT" to import "Quorvex.reg", the
// previewer's position is reset and the spool path is settled.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/Process.h"

namespace qv {

class Settings;
class UserMessages;
class ProgressLog;

inline constexpr const char* kDefaultsFile = "Quorvex.reg";
inline constexpr const char* kPresetterProgram = "Presetter.EXE";

// The machine's drive roots.
class DriveRoots {
  public:
    virtual ~DriveRoots() = default;
    // Each root with a trailing "/".
    virtual std::vector<std::string> roots() const = 0;
};

// The mount points of a mount table in the /proc/self/mounts format.
class MountTable final : public DriveRoots {
  public:
    explicit MountTable(std::string file = "/proc/self/mounts") : file_(std::move(file)) {}
    std::vector<std::string> roots() const override;

  private:
    std::string file_;
};

// The stored spool path as the client compares it: a mount point keeps (gets) its
// trailing "/", any other folder loses it; an empty path becomes "/".
std::string NormaliseSpoolPath(std::string_view path, const std::vector<std::string>& roots);

class RestoreDefaults {
  public:
    using StartDetached = std::function<bool(const std::string& program, const std::vector<std::string>& args,
                                             const sys::SpawnOptions& options)>;
    struct Dependencies {
        Settings* settings = nullptr;
        UserMessages* messages = nullptr;
        const DriveRoots* driveRoots = nullptr;
        // The spool folder in use (with trailing "/"); appState().gsSpoolPath when null.
        std::string* spoolPathInUse = nullptr;
        // Where the steps are traced when gbDebug is on; processLog() when null.
        ProgressLog* log = nullptr;
        // The process layer; sys::spawnDetached when empty.
        StartDetached startDetached;
    };
    explicit RestoreDefaults(Dependencies deps);

    // RestoreDefaultSettings: runs every step; failures show their message and the
    // remaining steps still run.
    void RestoreDefaultSettings();

  private:
    void trace(std::string_view text, int delta = 0);
    void show(const std::string& text);
    Dependencies deps_;
};

}  // namespace qv
