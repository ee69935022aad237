#pragma once
// Finding the remote-display client on this machine and every module.ini of its
// installation, and the small file routines the registration uses.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {
class Settings;
}

namespace qv::hostreg {

inline constexpr const char* kAppPathsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WFCMGR32.EXE";
inline constexpr const char* kOpenCommandKey = "Software\\Classes\\WinFrameICA\\Shell\\Open\\Command";
inline constexpr const char* kClientKey = "SOFTWARE\\Citrix\\ICA Client";
inline constexpr const char* kDefaultLinuxClient = "/opt/Citrix/ICAClient";
inline constexpr const char* kPerUserLinuxClient = "ICAClient/linuxx64";  // below the home folder

// One place where a client may be: the text read and where it came from.
struct ClientPlace {
    std::string text;
    bool fromRegistry = false;
};

// Every place that names a client, in the order they are searched: the three machine
// registry values (those that read as non-empty text), then $ICAROOT,
// the system-wide client (/opt/Citrix/ICAClient) and <home>/ICAClient/linuxx64 when
// the folder exists.
std::vector<ClientPlace> ClientPlaces(const Settings& settings, const std::string& home,
                                      const std::string& systemClient = kDefaultLinuxClient);

// The client folder a place names, with "/": a folder that exists is itself; other
// text (a program path, an open command) is cut after its last "/" with every double
// quote removed. Empty for empty text.
std::string ClientFolderFromText(const std::string& text);

// The folder above the client folder, where the search for module.ini starts. A client
// folder right below "/" is searched by itself: the whole machine is never walked.
std::string SearchRootOf(const std::string& clientFolder);

// Every file named module.ini (any case) in the root and below it: in each folder its
// files first, then its sub-folders, in the order the system lists them. Symbolic
// links to folders are not entered; a link named module.ini is listed as it is.
// The walk stops at a depth of 12 folders and after 200000 entries.
std::vector<std::string> FindModuleInis(const std::string& root);

// Where the client loads drivers from for a module.ini in this folder: the folder
// itself, or the folder above a "config" folder (the Linux client's layout); with "/".
std::string DriverHomeOf(const std::string& iniFolder);

// The text of version.dat: trimmed of spaces, NULs removed, one final line break
// removed when longer than two characters; only its first line. Empty when missing.
std::string ReadVersionFile(const std::string& file);

// The major product version of a program: the fixed version record of a Windows
// program, or the version record of one of ours; 0 when it has none or is missing.
uint32_t GetProductMajorVersion(const std::string& file);

// True when the path names any entry, folders and dangling links included.
bool FileExists(const std::string& path);

// True when this user may replace the file (write it and rename in its folder).
bool MayReplace(const std::string& file);

// The path with symbolic links resolved, or empty when it cannot be resolved.
std::string RealPath(const std::string& path);

// True when path lies at or below folder (both resolved).
bool IsInside(const std::string& path, const std::string& folder);

}  // namespace qv::hostreg
