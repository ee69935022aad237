/*
 * Adds this program's virtual driver to the client's module.ini files and removes it again. A
 * search reads the client install places from the settings, takes the first place for a user run
 * or every place for a machine-wide run, sets tree_ to each place's search root and passes each
 * module.ini found under it to checkFile; CheckModuleINI does the same for a single folder.
 * checkFile follows links only within tree_, copies the driver library into the driver home when
 * it can, and then fills only the entries that are empty. Each finished file is recorded in
 * completed_, so one object never handles the same real file twice. RemoveRegistration takes out
 * the list entry, the driver key, the module section and a byte-identical copy of the library.
 */
#include "Client/hostreg/Citrix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/hostreg/ClientSearch.h"
#include "Client/hostreg/ModuleIniLocation.h"
#include "Client/resources/StringTable.h"
#include "platform/ini/IniDocument.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Environment.h"

namespace qv::hostreg {
namespace {

// The driver list is [ICA 3.0] VirtualDriver, a comma-separated list. Each listed driver also
// needs a key of its own name in the [VirtualDriver] section.
constexpr const char* kListSection = "ICA 3.0";
constexpr const char* kListKey = "VirtualDriver";
constexpr const char* kDriversSection = "VirtualDriver";
constexpr const char* kUnsupported = "Unsupported";
constexpr const char* kTrace = "Citrix.CheckModuleINI -- ";

// Returns the folder with its trailing slash: "/a/b/module.ini" gives "/a/b/", and "x" gives "./".
std::string folderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

// "key=value" of every entry of the section, run together as the profile function
// returns them with the separators removed.
std::string sectionText(const std::string& file, const char* section) {
    std::string text;
    for (const auto& [key, value] : ini::readSection(file, section)) {
        text += key + "=" + value;
    }
    return text;
}

// A missing entry and an empty one both read as "", and callers treat them alike.
std::string read(const std::string& file, const char* section, const char* key) {
    return ini::readString(file, section, key, "");
}

// True only when both files open and hold the same bytes. The first file is opened with
// O_NOFOLLOW, so a link there fails the open. Both are opened with O_NONBLOCK, so opening a FIFO
// does not block.
bool sameContent(const std::string& a, const std::string& b) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    bool same = fa >= 0 && fb >= 0;
    while (same) {
        char ba[65536];
        char bb[65536];
        const ssize_t na = ::read(fa, ba, sizeof ba);
        ssize_t nb = 0;
        // Fill the second buffer to the first one's length (short reads of either file).
        while (na > 0 && nb < na) {
            const ssize_t n = ::read(fb, bb + nb, static_cast<size_t>(na - nb));
            if (n <= 0) {
                break;
            }
            nb += n;
        }
        // A read error, a shorter second file or any differing byte marks the files as different
        // and ends the loop.
        if (na < 0 || na != nb || std::memcmp(ba, bb, static_cast<size_t>(na)) != 0) {
            same = false;
        } else if (na == 0) {
            // When the first file ends, the second must end too: one more byte read has to return
            // 0. A second file that is one byte longer therefore counts as different.
            char extra;
            same = ::read(fb, &extra, 1) == 0;
            break;
        }
    }
    if (fa >= 0) {
        ::close(fa);
    }
    if (fb >= 0) {
        ::close(fb);
    }
    return same;
}

}  // namespace

// Splits the list at commas and drops every part whose blank-trimmed text equals kDriverListEntry,
// keeping the other parts with their blanks; with an entry X, "A, X, B" gives "A, B". Looping
// while start <= size also visits the empty part after a trailing comma, so "A," stays "A,". An
// empty list gives "".
std::string WithoutListEntry(const std::string& list) {
    std::string out;
    bool first = true;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (ini::trimBlanks(part) != kDriverListEntry) {
            if (!first) {
                out += ',';
            }
            out += part;
            first = false;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return out;
}

// An empty version is filled from the build's registration version. An empty home is filled from
// $HOME, and stays empty when HOME is unset.
Citrix::Citrix(Dependencies deps) : deps_(std::move(deps)) {
    if (deps_.programVersion.empty()) {
        deps_.programVersion = QUORVEX_REGISTRATION_VERSION;
    }
    if (deps_.home.empty()) {
        deps_.home = sys::getEnv("HOME").value_or("");
    }
}

// Goes to the injected logger when one is set, otherwise to Trace, passing delta through.
void Citrix::log(std::string_view text, int delta) {
    if (deps_.log) {
        deps_.log(text, delta);
    } else {
        Trace(text, delta);
    }
}

// Any exception leaves the result with an empty folder and is logged; for a user run it is also
// shown.
Citrix::Found Citrix::FindCitrixClient() {
    Found found;
    try {
        if (deps_.settings == nullptr) {
            throw std::runtime_error("no settings store");
        }
        Settings& settings = *deps_.settings;
        const std::vector<ClientPlace> places = ClientPlaces(settings, deps_.home, deps_.systemClient);
        // With no places, a user run shows a message and asks the program to end, unless the RDP
        // setting reads as 1 through atof ("1" or "1.0"). A machine-wide run, or a user run with
        // RDP, goes on with nothing to do.
        if (places.empty()) {
            const std::string rdp = settings.GetSetting(kApp, kSectionSettings, "RDP", "0");
            log("Citrix.FindCitrixClient -- Could not find the installed Citrix client");
            if (!deps_.machineWide && std::atof(rdp.c_str()) != 1.0) {
                if (deps_.messages != nullptr) {
                    deps_.messages->show(res::loadString(kMsgNoClient), MessageIcon::Exclamation);
                }
                found.endProgram = true;
                return found;
            }
        }
        // A machine-wide run handles every place; a user run handles only the first.
        const size_t count = deps_.machineWide ? places.size() : std::min<size_t>(places.size(), 1);
        if (count == 0) {
            log("Citrix.FindCitrixClient -- Citrix client installation path : ");
            return found;
        }
        for (size_t i = 0; i < count; ++i) {
            log("Citrix.FindCitrixClient -- Citrix client installation path : " + places[i].text);
            // Places whose text gives no folder are skipped, and found.folder keeps the first
            // usable one.
            const std::string folder = ClientFolderFromText(places[i].text);
            if (folder.empty()) {
                continue;
            }
            if (found.folder.empty()) {
                found.folder = folder;
            }
            // tree_ must be set before checkFile runs, because checkFile refuses module.ini links
            // that lead outside it.
            tree_ = SearchRootOf(folder);
            for (const std::string& file : FindModuleInis(tree_)) {
                checkFile(file, tree_);
            }
        }
        tree_.clear();
        if (!deps_.machineWide) {
            // A user run stores the folder found, which is empty when no place was usable.
            settings.SaveSetting(kApp, kSectionSettings, "CitrixPath", found.folder);
        }
    } catch (const std::exception& e) {
        tree_.clear();
        found.folder.clear();
        log(std::string("ERROR - Citrix.FindCitrixClient(...) - 0 : ") + e.what());
        if (deps_.messages != nullptr && !deps_.machineWide) {
            deps_.messages->show(std::string("Error FindCitrixClient - 0 : ") + e.what(), MessageIcon::Exclamation);
        }
    }
    return found;
}

// ModuleIniOf may name a file in another folder. In that case the module.ini directly in this
// folder is used, and its links are bounded by this folder's driver home.
void Citrix::CheckModuleINI(const std::string& folder) {
    const std::string dir = sys::withTrailingSlash(folder);
    std::string file = ModuleIniOf(dir);
    if (folderOf(file) != dir) {
        file = dir + kModuleIniName;  // the file of this folder, not of its "config" folder
    }
    checkFile(file, DriverHomeOf(dir));
}

// Uses the stored Path, or the default spool folder when Path is missing or empty. The result
// always has a trailing slash and a leading blank: "/srv/spool" gives " /srv/spool/".
std::string Citrix::spoolEntry() const {
    std::string path = deps_.settings != nullptr
                           ? deps_.settings->GetSetting(kApp, kSectionSettings, "Path", sys::defaultSpoolFolder())
                           : std::string();
    if (path.empty()) {
        path = sys::defaultSpoolFolder();
    }
    return " " + sys::withTrailingSlash(path);
}

void Citrix::copyDriver(const std::string& home) {
    const std::string source = deps_.programFolder + kDriverFile;
    const std::string target = home + kDriverFile;
    struct stat st {};
    // Nothing is done when there is no program folder, when the source is not a regular file, or
    // when the target already exists.
    if (deps_.programFolder.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        FileExists(target)) {
        return;
    }
    // Written under a hidden name and linked to the final name, which fails rather than
    // replace a library that appeared meanwhile.
    const std::string temp = home + "." + kDriverFile + "." + std::to_string(::getpid());
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    // O_EXCL and O_NOFOLLOW make the open fail if the temporary name already exists, whether as a
    // file or as a link.
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = in >= 0 && out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        // An interrupted read is retried, and a short write counts as a failure.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, buffer, static_cast<size_t>(n)) == n;
    }
    if (ok && ::geteuid() == 0) {
        // Root completing a user's client tree gives the copy to the tree's owner.
        struct stat folder {};
        if (::stat(home.c_str(), &folder) == 0) {
            ok = ::fchown(out, folder.st_uid, folder.st_gid) == 0;
        }
    }
    // The copy keeps the source's permission bits within 0755 and is made readable by all, so a
    // 0700 source gives 0744. fsync runs before the link, so the final name never points at
    // unwritten data.
    ok = ok && ::fchmod(out, (st.st_mode & 0755) | 0444) == 0 && ::fsync(out) == 0;
    if (in >= 0) {
        ::close(in);
    }
    if (out >= 0) {
        ok = ::close(out) == 0 && ok;
    }
    ok = ok && ::link(temp.c_str(), target.c_str()) == 0;
    // errno is saved before unlink, which could overwrite it. The temporary name is always
    // removed; after a successful link the target keeps the data.
    const int error = errno;
    ::unlink(temp.c_str());
    if (ok) {
        log(std::string(kTrace) + "Driver copied : " + target);
    } else if (out >= 0 || in < 0) {
        log(std::string(kTrace) + "Driver not copied : " + target + " : " + std::strerror(error));
    }
}

void Citrix::checkFile(const std::string& file, const std::string& tree) {
    try {
        std::string target = file;
        struct stat st {};
        // lstat sees the link itself, and the real path the link leads to must lie inside tree.
        if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            target = RealPath(file);
            if (target.empty() || !IsInside(target, tree)) {
                log(std::string(kTrace) + "module.ini leads out of the client folder, left alone : " + file);
                return;
            }
        }
        if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            log(std::string(kTrace) + "module.ini is not a file, left alone : " + file);
            return;
        }
        // A real file this object has already handled is skipped, so two links to one file are
        // handled once.
        if (completed_.count(target) != 0) {
            return;
        }
        const std::string folder = folderOf(file);
        const std::string home = DriverHomeOf(folder);
        // The library is copied only where the driver home is writable and searchable.
        if (::access(home.c_str(), W_OK | X_OK) == 0) {
            copyDriver(home);
        }
        // version.dat is looked for beside module.ini first, then in the driver home.
        std::string version = ReadVersionFile(folder + "version.dat");
        if (version.empty() && home != folder) {
            version = ReadVersionFile(home + "version.dat");
        }

        // BEGIN raises the trace depth by 1. Each path that returns normally logs END with -1 to
        // lower it again.
        log("BEGIN - Citrix.CheckModuleINI(" + file + ")", 1);
        if (!MayReplace(target)) {
            log(std::string(kTrace) + "module.ini may not be written by this user, left alone : " + file);
            log("END - Citrix.CheckModuleINI(" + file + ")", -1);
            return;
        }

        std::string list = read(target, kListSection, kListKey);
        // The entry is appended only when its text appears nowhere in the list, so "A,B" becomes
        // "A,B," followed by the entry.
        if (list.find(kDriverListEntry) == std::string::npos) {
            list += std::string(",") + kDriverListEntry;
            ini::writeString(target, kListSection, kListKey, list);
        }
        log(std::string(kTrace) + "ICA 3.0, VirtualDriver : " + list);

        const std::string drivers = sectionText(target, kDriversSection);
        // sectionText joins the key=value pairs, so finding the entry followed by "=" means its
        // key is present. Otherwise the key is added with an empty value.
        if (drivers.find(std::string(kDriverListEntry) + "=") == std::string::npos) {
            ini::writeString(target, kDriversSection, kDriverListEntry, "");
        }
        log(std::string(kTrace) + "Quorvex VirtualDriver : " + drivers);

        // The Linux client loads the library that "DriverName" names; the placeholder
        // of a Windows-only registration is replaced too, or the driver never loads.
        const std::string driverName = read(target, kModuleIniSection, "DriverName");
        if (driverName.empty() || driverName == kUnsupported) {
            ini::writeString(target, kModuleIniSection, "DriverName", kDriverFile);
            log(std::string(kTrace) + "Quorvex DriverName " + kDriverFile);
        } else {
            log(std::string(kTrace) + "Quorvex DriverName : " + file);
        }

        // DriverNameWin16 is set to "Unsupported" only when it is empty.
        if (read(target, kModuleIniSection, "DriverNameWin16").empty()) {
            ini::writeString(target, kModuleIniSection, "DriverNameWin16", kUnsupported);
            log(std::string(kTrace) + "Quorvex DriverNameWin16 Unsupported");
        } else {
            log(std::string(kTrace) + "Quorvex DriverNameWin16 : " + file);
        }

        if (read(target, kModuleIniSection, "DriverNameWin32").empty()) {
            // The Win32 library name follows the major version of wfica32.exe in the folder: 4 or
            // below takes the version-4 name, anything higher the version-6 one. CitrixClient is
            // written here only when a version is known; a later step fills it if it is still
            // empty.
            const uint32_t major = GetProductMajorVersion(folder + "wfica32.exe");
            ini::writeString(target, kModuleIniSection, "DriverNameWin32",
                             major <= 4 ? "vdquorvex4.dll" : "vdquorvex6.dll");
            if (!version.empty()) {
                ini::writeString(target, kModuleIniSection, "CitrixClient", version);
            }
        }
        log(std::string(kTrace) + "Quorvex DriverNameWin32 : " + file);

        // The machine's registration holds no user's spool folder.
        if (!deps_.machineWide && read(target, kModuleIniSection, "Path").empty()) {
            ini::writeString(target, kModuleIniSection, "Path", spoolEntry());
        }
        log(std::string(kTrace) + "Quorvex Path : " + file);

        // With forceLogOff, Log is set to "0" even over an existing value; otherwise only an empty
        // Log is filled.
        if (deps_.forceLogOff || read(target, kModuleIniSection, "Log").empty()) {
            ini::writeString(target, kModuleIniSection, "Log", "0");
        }
        log(std::string(kTrace) + "Quorvex Log : " + file);

        // Version is filled only when it is empty, so an existing registration keeps its version.
        if (read(target, kModuleIniSection, "Version").empty()) {
            ini::writeString(target, kModuleIniSection, "Version", deps_.programVersion);
        }
        log(std::string(kTrace) + "Quorvex Version : " + deps_.programVersion);

        if (read(target, kModuleIniSection, "CitrixClient").empty()) {
            ini::writeString(target, kModuleIniSection, "CitrixClient", version);
        }
        log("Quorvex CitrixClient : " + file);

        // A file joins completed_ only after every step has run, so a file that threw is tried
        // again on a later call.
        completed_.insert(target);
        log("END - Citrix.CheckModuleINI(" + file + ")", -1);
    } catch (const std::exception& e) {
        // Errors are always logged, but the message box appears only for user runs.
        log(std::string("ERROR - Citrix.CheckModuleIni(...) - 0 : ") + e.what());
        if (deps_.messages != nullptr && !deps_.machineWide) {
            deps_.messages->show(std::string("0\n") + e.what(), MessageIcon::Exclamation);
        }
    }
}

// lstat refuses a link as well as a missing or non-regular file, and MayReplace decides whether
// this user may rewrite the file. Each step runs even after an earlier one fails, and the result
// is true only when all of them succeeded.
bool Citrix::RemoveRegistration(const std::string& moduleIni) {
    struct stat st {};
    if (::lstat(moduleIni.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        log("Citrix.RemoveRegistration -- no module.ini to change : " + moduleIni);
        return false;
    }
    if (!MayReplace(moduleIni)) {
        log("Citrix.RemoveRegistration -- module.ini may not be written, left alone : " + moduleIni);
        return false;
    }
    bool ok = true;
    const std::string list = read(moduleIni, kListSection, kListKey);
    const std::string without = WithoutListEntry(list);
    // The list is rewritten only when an entry was actually dropped.
    if (without != list) {
        ok = ini::writeString(moduleIni, kListSection, kListKey, without) && ok;
    }
    // Removing what is not there leaves the file untouched.
    ok = ini::writeString(moduleIni, kDriversSection, kDriverListEntry, std::nullopt) && ok;
    // deleteSection removes the whole module section, together with every value checkFile wrote
    // there.
    ok = ini::deleteSection(moduleIni, kModuleIniSection) && ok;
    // Only a library that is ours, byte for byte, goes: one an administrator put
    // there by hand stays.
    const std::string copy = DriverHomeOf(folderOf(moduleIni)) + kDriverFile;
    // Without a program folder there is nothing to compare against, so no library is removed.
    if (!deps_.programFolder.empty() && FileExists(copy) && sameContent(copy, deps_.programFolder + kDriverFile)) {
        if (::unlink(copy.c_str()) != 0) {
            ok = false;
        }
    }
    // The lock file our profile writes leave beside the file.
    ::unlink((moduleIni + ".lock").c_str());
    log(std::string("Citrix.RemoveRegistration -- ") + (ok ? "removed from " : "could not fully remove from ") +
        moduleIni);
    return ok;
}

}  // namespace qv::hostreg
