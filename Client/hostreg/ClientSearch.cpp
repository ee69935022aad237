/*
 * Finds where a remote-display client may be installed, walks its installation for module.ini
 * files, and supplies the file helpers the registration uses. ClientPlaces gathers candidate
 * texts, and ClientFolderFromText turns one into a folder. SearchRootOf moves one level up from
 * that folder, and FindModuleInis walks that root with a bounded listing that does not enter
 * linked folders. The other functions read facts about a found client or check where files may be
 * written. None of them keeps state between calls.
 */
#include "Client/hostreg/ClientSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Client/core/Settings.h"
#include "Client/hostreg/ModuleIniLocation.h"
#include "platform/system/Environment.h"
#include "platform/text/AsciiCase.h"

namespace qv::hostreg {
namespace {

// Limits on the module.ini walk, so that a huge tree cannot hold up the caller.
constexpr int kMaxDepth = 12;
constexpr size_t kMaxEntries = 200000;
constexpr size_t kMaxProgramBytes = 64u << 20;  // a client program is a few MiB

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads at most limit bytes of a regular file, and nothing from anything else. O_NONBLOCK keeps
// the open from waiting on a FIFO, and fstat on the open descriptor rejects files that are not
// regular. A read interrupted by a signal is retried, and an error or end of file returns what was
// read so far.
std::string readUpTo(const std::string& file, size_t limit) {
    std::string out;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[65536];
        while (out.size() < limit) {
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

// Builds the four bytes starting at "at" as a little-endian value, so bytes 00 00 06 00 give
// 0x00060000. The caller must have checked that four bytes exist there.
uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    return v;
}

struct Walk {
    std::vector<std::string> found;
    size_t entries = 0;

    // Lists one folder whose path ends in "/", then recurses into its sub-folders. The handle is
    // closed before recursing, so only one folder is open at a time. With lstat, a link to a
    // folder is not S_ISDIR and is never entered, while a link named module.ini is recorded like a
    // file.
    void folder(const std::string& path, int depth) {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            return;
        }
        std::vector<std::string> subFolders;
        while (const dirent* entry = ::readdir(dir)) {
            // Every entry counts toward the limit, "." and ".." included. Once past it, this loop
            // stops and so does the sub-folder loop below, which ends the whole walk.
            if (++entries > kMaxEntries) {
                break;
            }
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            struct stat st {};
            if (::lstat((path + name).c_str(), &st) != 0) {
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                subFolders.push_back(path + name + "/");
            } else if (text::equalsNoCase(name, kModuleIniName)) {
                found.push_back(path + name);
            }
        }
        ::closedir(dir);
        // A folder at the depth limit is still listed; only its sub-folders are skipped. The root
        // is at depth 0, so module.ini files down to depth 12 are found.
        if (depth >= kMaxDepth) {
            return;
        }
        for (const std::string& sub : subFolders) {
            if (entries > kMaxEntries) {
                break;
            }
            folder(sub, depth + 1);
        }
    }
};

}  // namespace

// Registry values are kept as raw text, because they may name a program or an open command rather
// than a folder; values that are empty or cannot be read are dropped. Of the folders, only those
// that exist are kept, each with a trailing "/".
std::vector<ClientPlace> ClientPlaces(const Settings& settings, const std::string& home,
                                      const std::string& systemClient) {
    std::vector<ClientPlace> places;
    const std::pair<const char*, const char*> registryPlaces[] = {
        {kAppPathsKey, ""}, {kOpenCommandKey, ""}, {kClientKey, "MsiInstallDir"}};
    for (const auto& [key, name] : registryPlaces) {
        std::string text;
        if (settings.ReadRegistryValue(reg::Root::LocalMachine, key, name, text) && !text.empty()) {
            places.push_back({text, true});
        }
    }
    std::vector<std::string> folders;
    if (auto root = sys::getEnv("ICAROOT"); root && !root->empty()) {
        folders.push_back(*root);
    }
    folders.push_back(systemClient);
    if (!home.empty()) {
        folders.push_back(sys::withTrailingSlash(home) + kPerUserLinuxClient);
    }
    for (const std::string& folder : folders) {
        if (isFolder(folder)) {
            places.push_back({sys::withTrailingSlash(folder), false});
        }
    }
    return places;
}

std::string ClientFolderFromText(const std::string& text) {
    std::string unquoted;
    for (char c : text) {
        if (c != '"') {
            unquoted += c;
        }
    }
    if (unquoted.empty()) {
        return {};
    }
    // Quotes are dropped before the folder test, so the text "\"/opt/x\"" naming an existing
    // folder gives "/opt/x/".
    if (isFolder(unquoted)) {
        return sys::withTrailingSlash(unquoted);
    }
    // Cut after the last "/" of the text as it stands, then drop the quotes.
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // With the text "\"/v/wfica\" \"%1\"", the last "/" is the one before wfica. The cut gives
    // "\"/v/" and dropping the quotes gives "/v/". The result is not checked to exist.
    std::string folder;
    for (char c : text.substr(0, slash + 1)) {
        if (c != '"') {
            folder += c;
        }
    }
    return folder;
}

// Splits on "/" and drops the trailing empty parts, then drops the last name and joins the rest
// with "/". "/opt/Citrix/ICAClient//" gives "", "opt", "Citrix", "ICAClient", "", "", which ends
// as "/opt/Citrix/".
std::string SearchRootOf(const std::string& clientFolder) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= clientFolder.size()) {
        const size_t slash = clientFolder.find('/', start);
        parts.push_back(clientFolder.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    while (!parts.empty() && parts.back().empty()) {
        parts.pop_back();
    }
    if (!parts.empty()) {
        parts.pop_back();
    }
    std::string root;
    for (size_t i = 0; i < parts.size(); ++i) {
        root += parts[i];
        root += '/';
    }
    // "/ICAClient/" leaves only the leading empty part, so the root would be "/". In that case the
    // client folder itself is returned instead.
    if (root.empty() || root == "/") {
        return sys::withTrailingSlash(clientFolder);
    }
    return root;
}

std::vector<std::string> FindModuleInis(const std::string& root) {
    Walk walk;
    if (!root.empty()) {
        walk.folder(sys::withTrailingSlash(root), 0);
    }
    return walk.found;
}

// Strips trailing slashes, keeping a lone "/", to get the last name. "/opt/c/ICAClient/config/"
// has the last name "config", so its parent "/opt/c/ICAClient/" is returned.
std::string DriverHomeOf(const std::string& iniFolder) {
    std::string folder = sys::withTrailingSlash(iniFolder);
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == '/') {
        bare.pop_back();
    }
    const size_t slash = bare.rfind('/');
    const std::string last = slash == std::string::npos ? bare : bare.substr(slash + 1);
    if (text::equalsNoCase(last, "config") && slash != std::string::npos) {
        return bare.substr(0, slash + 1);
    }
    return folder;
}

// Reads at most 4096 bytes, and only spaces are trimmed, not tabs. The text "1\0" "4.2\n" loses
// the NUL to become "14.2\n" and then loses its line break. A two-character "7\n" skips the break
// removal but is still cut by the first-line step.
std::string ReadVersionFile(const std::string& file) {
    std::string text = readUpTo(file, 4096);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    const auto blank = [](char c) { return c == ' '; };
    while (!text.empty() && blank(text.back())) {
        text.pop_back();
    }
    size_t first = 0;
    while (first < text.size() && blank(text[first])) {
        ++first;
    }
    text.erase(0, first);
    if (text.size() > 2) {
        if (text.ends_with("\r\n")) {
            text.resize(text.size() - 2);
        } else if (text.ends_with("\n")) {
            text.pop_back();
        }
    }
    // A profile value holds one line.
    const size_t lineEnd = text.find_first_of("\r\n");
    if (lineEnd != std::string::npos) {
        text.resize(lineEnd);
    }
    return text;
}

// Reads at most 64 MiB. The product version's most significant word starts 16 bytes after the
// signature, so the major is the le32 value there shifted right by 16. A record that the end of
// the bytes cuts off is ignored.
uint32_t GetProductMajorVersion(const std::string& file) {
    const std::string bytes = readUpTo(file, kMaxProgramBytes);
    // A Windows program's fixed version information: signature 0xFEEF04BD, structure
    // version 1.0, file version (two words), product version (two words).
    static const std::string kSignature("\xBD\x04\xEF\xFE\x00\x00\x01\x00", 8);
    const size_t at = bytes.find(kSignature);
    if (at != std::string::npos && at + 20 <= bytes.size()) {
        return le32(bytes, at + 16) >> 16;
    }
    // One of our own programs: "QVFILEVERSION=major.minor.build.revision".
    static const std::string kRecord = "QVFILEVERSION=";
    const size_t record = bytes.find(kRecord);
    if (record != std::string::npos) {
        // c_str() ends the text with a NUL, so a record at the very end stops strtoul there. A
        // major above 0xFFFF gives 0.
        const char* digits = bytes.c_str() + record + kRecord.size();
        if (*digits >= '0' && *digits <= '9') {
            const unsigned long major = std::strtoul(digits, nullptr, 10);
            return major <= 0xFFFF ? static_cast<uint32_t>(major) : 0;
        }
    }
    return 0;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// A name without "/" is checked against the current folder ".". access() checks with the real user
// and group IDs.
bool MayReplace(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
    return ::access(file.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// Both sides are resolved first, and a path or folder that cannot be resolved gives false.
// Comparing against base + "/" keeps "/opt/c2" from counting as inside "/opt/c".
bool IsInside(const std::string& path, const std::string& folder) {
    const std::string real = RealPath(path);
    std::string base = RealPath(folder);
    if (real.empty() || base.empty()) {
        return false;
    }
    if (base == "/") {
        return true;
    }
    return real == base || real.starts_with(base + "/");
}

}  // namespace qv::hostreg
