/*
 * Records and removes machine-wide driver registrations in a remote-display client's settings
 * files. RegisterMachine runs the hostreg helper's client search in machine-wide mode, then merges
 * the paths of the files it completed into a state file of absolute paths, one per line.
 * UnregisterMachine takes those paths, plus module ini files found under each client place named
 * in the settings, and removes the registration from every existing file that still mentions the
 * driver. Only when every removal succeeds are the state file and its folder removed.
 */
#include "presetter/MachineRegistration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "Client/hostreg/Citrix.h"
#include "Client/hostreg/ClientSearch.h"
#include "Client/hostreg/ModuleIniLocation.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Environment.h"

namespace qv::presetter {
namespace {

// Lines not starting with '/' are ignored, and a missing file gives an empty set; the set also
// drops duplicate paths.
std::set<std::string> readState(const std::string& file) {
    std::set<std::string> paths;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '/') {
            paths.insert(line);
        }
    }
    return paths;
}

// Written whole under a temporary name and renamed: a crash leaves the old list.
bool writeState(const std::string& file, const std::set<std::string>& paths) {
    // The folder is created and set to 0755 first; a path with no slash, or only a leading one,
    // writes without this step.
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        sys::makeFolders(file.substr(0, slash));
        ::chmod(file.substr(0, slash).c_str(), 0755);
    }
    const std::string temp = file + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const std::string& path : paths) {
            out << path << '\n';
        }
        out.flush();
        // Checked after the flush so a failed write deletes the temporary file and leaves the
        // previous list in place.
        if (!out) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    ::chmod(temp.c_str(), 0644);
    return ::rename(temp.c_str(), file.c_str()) == 0;
}

hostreg::Citrix::Dependencies machineDeps(const MachineOptions& options) {
    hostreg::Citrix::Dependencies d;
    d.settings = options.settings;
    // Captures options by reference, so logging works only while options lives; the int argument
    // is dropped.
    d.log = [&options](std::string_view text, int) {
        if (options.out) {
            options.out(text);
        }
    };
    d.programFolder = options.programFolder;
    d.systemClient = options.systemClient;
    d.machineWide = true;
    return d;
}

// True if removing the driver's entry changes the VirtualDriver list, if the module section
// exists, or if the driver's key is present; "\x01" as default tells a missing key from an empty
// one.
bool mentionsDriver(const std::string& file) {
    const std::string list = ini::readString(file, "ICA 3.0", "VirtualDriver", "");
    if (hostreg::WithoutListEntry(list) != list) {
        return true;
    }
    for (const std::string& name : ini::sectionNames(file)) {
        if (name == kModuleIniSection) {
            return true;
        }
    }
    return ini::readString(file, "VirtualDriver", hostreg::kDriverListEntry, "\x01") != "\x01";
}

}  // namespace

int RegisterMachine(const MachineOptions& options) {
    hostreg::Citrix citrix(machineDeps(options));
    const hostreg::Citrix::Found found = citrix.FindCitrixClient();
    if (found.folder.empty() && options.out) {
        options.out("Presetter -- no remote-display client found on this machine");
    }
    // Nothing was completed, so the state file is left untouched.
    if (citrix.completed().empty()) {
        return 0;
    }
    std::set<std::string> state = readState(options.stateFile);
    // New paths join the earlier ones, so repeated runs accumulate.
    state.insert(citrix.completed().begin(), citrix.completed().end());
    if (!writeState(options.stateFile, state)) {
        if (options.out) {
            options.out("Presetter -- cannot write " + options.stateFile);
        }
        return 1;
    }
    return 0;
}

int UnregisterMachine(const MachineOptions& options) {
    std::set<std::string> files = readState(options.stateFile);
    if (options.settings != nullptr) {
        for (const hostreg::ClientPlace& place : hostreg::ClientPlaces(*options.settings, "", options.systemClient)) {
            const std::string root = hostreg::SearchRootOf(hostreg::ClientFolderFromText(place.text));
            // Only files inside the search root are taken, by real path, so two routes to one file
            // collapse in the set.
            for (const std::string& file : hostreg::FindModuleInis(root)) {
                if (hostreg::IsInside(file, root)) {
                    files.insert(hostreg::RealPath(file));
                }
            }
        }
    }
    hostreg::Citrix citrix(machineDeps(options));
    int status = 0;
    for (const std::string& file : files) {
        // Vanished files and files no longer mentioning the driver are skipped; a failed removal
        // sets status 1 but the rest are still tried.
        if (!file.empty() && hostreg::FileExists(file) && mentionsDriver(file) && !citrix.RemoveRegistration(file)) {
            status = 1;
        }
    }
    // On any failure the state file stays, so a later run can try again.
    if (status == 0) {
        ::unlink(options.stateFile.c_str());
        const size_t slash = options.stateFile.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            ::rmdir(options.stateFile.substr(0, slash).c_str());  // only when empty
        }
    }
    return status;
}

}  // namespace qv::presetter
