/*
 * Restores a user's defaults in one pass. It reads the install folder from the machine hive and
 * starts the set-up program there, detached, once the defaults file and the program are both
 * found. It then resets the viewer position and settles the stored spool path against the
 * machine's mount points. Collaborators come through Dependencies, with process-wide fallbacks for
 * the log, the spool path and the process layer, and a missing Settings ends the run before any
 * step. MountTable supplies the default roots, and NormaliseSpoolPath decides whether a path keeps
 * its trailing slash.
 */
#include "Client/core/RestoreDefaults.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Client/core/AppState.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/resources/StringTable.h"
#include "platform/system/Environment.h"

namespace qv {
namespace {

constexpr int kResUnableToFind = 157;   // "Unable to find the % file"
constexpr int kResUnableToRead = 159;   // "Unable to read values in registry"
constexpr int kResNextLaunch = 195;     // "This modification will take effect the next time ..."
constexpr int kResUnableToStart = 196;  // "Unable to start the process"

bool isRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts; a missing path or a
    // directory gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Mount points escape blanks, tabs, new lines and backslashes as \ooo.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The check needs exactly three characters after the backslash, all octal digits, so
        // "/mnt/my\040disk" becomes "/mnt/my disk"; any other backslash is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string oct = field.substr(i + 1, 3);
            if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::string replaceFirst(std::string text, std::string_view what, std::string_view with) {
    // Only the first match is replaced, and text without a match comes back unchanged.
    size_t at = text.find(what);
    if (at != std::string::npos) {
        text.replace(at, what.size(), with);
    }
    return text;
}

}  // namespace

std::vector<std::string> MountTable::roots() const {
    std::vector<std::string> out;
    std::ifstream in(file_);
    std::string line;
    // A file that cannot be opened yields no lines and so an empty list. Lines with fewer than two
    // fields, or whose mount point is not an absolute path, are skipped.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint;
        if (!(fields >> device >> mountPoint) || mountPoint.empty() || mountPoint.front() != '/') {
            continue;
        }
        // Each root gets a trailing "/" so that it matches the slash-ended form NormaliseSpoolPath
        // looks up.
        out.push_back(sys::withTrailingSlash(unescapeMountField(mountPoint)));
    }
    return out;
}

std::string NormaliseSpoolPath(std::string_view path, const std::vector<std::string>& roots) {
    if (path.empty()) {
        return "/";
    }
    std::string withSlash = sys::withTrailingSlash(std::string(path));
    // For example, with "/mnt/data/" among the roots, the path "/mnt/data" comes back as
    // "/mnt/data/".
    if (std::find(roots.begin(), roots.end(), withSlash) != roots.end()) {
        return withSlash;
    }
    std::string folder(path);
    // Other folders lose every trailing "/" but keep at least one character: "/var/spool//" gives
    // "/var/spool", and "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

RestoreDefaults::RestoreDefaults(Dependencies deps) : deps_(std::move(deps)) {}

void RestoreDefaults::trace(std::string_view text, int delta) {
    if (!gbDebug) {
        return;
    }
    // An injected log is preferred over the process log; when both are null the line is dropped.
    ProgressLog* log = deps_.log != nullptr ? deps_.log : processLog();
    if (log != nullptr) {
        log->LogLine(text, delta);
    }
}

void RestoreDefaults::show(const std::string& text) {
    // Without a message sink, the messages of failed steps are dropped and the run goes on.
    if (deps_.messages != nullptr) {
        deps_.messages->show(text, MessageIcon::Exclamation);
    }
}

void RestoreDefaults::RestoreDefaultSettings() {
    if (deps_.settings == nullptr) {
        return;
    }
    Settings& settings = *deps_.settings;
    // The +1 here and the -1 at the end bracket the whole run in the log.
    trace("BEGIN - Presetter", 1);

    std::string installPath;
    settings.ReadRegistryValue(reg::Root::LocalMachine, "Software\\Quorvex\\Client", "InstallPath",
                               installPath);
    // ReadRegistryValue clears its output first, so a missing value and an empty value both take
    // the else branch.
    if (!installPath.empty()) {
        trace("Presetter vsPath = " + installPath);
        const std::string folder = sys::withTrailingSlash(installPath);
        const std::string defaultsFile = folder + kDefaultsFile;
        const std::string presetter = folder + kPresetterProgram;
        // The defaults file is checked before the program, so the message names the defaults file
        // whenever it is missing, even if the program is missing too.
        if (isRegularFile(defaultsFile)) {
            if (isRegularFile(presetter)) {
                trace("Presetter vsPath = " + defaultsFile);
                sys::SpawnOptions options;
                options.workingFolder = folder;
                bool started = deps_.startDetached ? deps_.startDetached(presetter, {"/DOIT"}, options)
                                                   : sys::spawnDetached(presetter, {"/DOIT"}, options);
                if (!started) {
                    trace("ERROR - frmMain.Presetter(...) - 5 : " + presetter + " did not start");
                    show(res::loadString(kResUnableToStart) + " : " + presetter);
                }
            } else {
                show(replaceFirst(res::loadString(kResUnableToFind), "%", presetter));
            }
        } else {
            show(replaceFirst(res::loadString(kResUnableToFind), "%", kDefaultsFile));
        }
    } else {
        trace("Presetter vsPath = ");
        show(res::loadString(kResUnableToRead) +
             "\nHKEY_LOCAL_MACHINE\\Software\\Quorvex\\Client\\InstallPath");
    }

    // The position reset runs whatever happened above, and its write status is ignored.
    settings.SaveSetting(kApp, kSectionViewer, "Top", "0");
    settings.SaveSetting(kApp, kSectionViewer, "Left", "0");

    // A missing or empty "Path" setting leaves the spool folder in use untouched.
    const std::string path = settings.GetSetting(kApp, kSectionSettings, "Path", "");
    if (!path.empty()) {
        std::vector<std::string> roots;
        if (deps_.driveRoots != nullptr) {
            roots = deps_.driveRoots->roots();
        } else {
            roots = MountTable().roots();
        }
        // The spool folder in use always ends in "/": compare (and keep) it that way, so a
        // folder that lost its trailing "/" here still names the same folder.
        const std::string normalised = sys::withTrailingSlash(NormaliseSpoolPath(path, roots));
        // A reference, so the assignment below writes into the injected string or into the
        // application state.
        std::string& inUse = deps_.spoolPathInUse != nullptr ? *deps_.spoolPathInUse : appState().gsSpoolPath;
        if (normalised != sys::withTrailingSlash(inUse)) {
            // The new folder is stored and the user is told only when it differs; for example,
            // stored "/var/spool" against in-use "/var/spool/" compares equal and shows nothing.
            inUse = normalised;
            show(res::loadString(kResNextLaunch));
        }
    }
    trace("END - Presetter", -1);
}

}  // namespace qv
