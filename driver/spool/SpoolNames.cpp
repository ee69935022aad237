/*
 * Checks file names sent by the server, builds the spool path for a file, and derives the unique
 * and hidden names it is written under. spoolFolderFor picks the folder, and joinSpoolName expands
 * a leading "~" and appends the name. makeUniqueFileName asks the caller's taken() for the plain
 * path and then for numberedPath candidates. hiddenPartPath gives the in-progress name, and
 * isDriverTempName recognises that form so that isPlainFileName can refuse server names that would
 * collide with it.
 */
#include "driver/spool/SpoolNames.h"

namespace qv::drv {

bool isPlainFileName(std::string_view name, std::string* why) {
    // Stores the reason only when the caller passed somewhere to put it, so each check below is a
    // single return.
    auto refuse = [&](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (name.empty())
        return refuse("empty file name");
    if (name.find('/') != std::string_view::npos)
        return refuse("file name holds \"/\"");
    if (name.find('\\') != std::string_view::npos)
        return refuse("file name holds \"\\\"");
    if (name == "." || name == "..")
        return refuse("file name is \".\" or \"..\"");
    // Any name whose second character is ':' is refused, "C:x" as much as "a:b.ppf".
    if (name.size() >= 2 && name[1] == ':')
        return refuse("file name holds a drive");
    // Reading bytes as unsigned char lets UTF-8 bytes of 0x80 and above pass; as signed char they
    // would fall below 0x20.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return refuse("file name holds a control character");
    }
    if (isDriverTempName(name))
        return refuse("file name has the form of the driver's own temporary files");
    return true;
}

bool isDriverTempName(std::string_view name) {
    // Only dot-led names of two or more characters can match, so "job.qvpart" is an ordinary name.
    if (name.size() < 2 || name[0] != '.')
        return false;
    return name.ends_with(kPartSuffix) || name.find(kStagedInfix) != std::string_view::npos;
}

std::string spoolFolderFor(const SpoolFolderInputs& in) {
    if (!in.passthrough)
        return in.path;
    // The folder always gets a "/" of its own, even after one that is already there.
    std::string folder = in.fileLocation + "/";
    // With fileLocation "/srv/spool", user "u", session 3 and options 0x240, the result is
    // "/srv/spool/u/3/"; the default options of 1 set neither bit.
    if (in.options & kOptionUserFolder)
        folder += in.userName + "/";
    if (in.options & kOptionSessionFolder)
        folder += std::to_string(in.sessionId) + "/";
    return folder;
}

std::string expandLongName(const std::string& path, const std::string& home) {
    if (path.empty() || path[0] != '~' || home.empty())
        return path;
    if (path.size() > 1 && path[1] != '/')
        return path;  // "~user" is not ours to resolve
    std::string expanded = home + path.substr(1);
    return expanded.size() < kMaxPath ? expanded : path;
}

std::string joinSpoolName(std::string folder, std::string_view name, const std::string& home) {
    if (folder.find('~') != std::string::npos)
        folder = expandLongName(folder, home);
    // An empty folder yields "/", so "job.ppf" becomes "/job.ppf".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    folder += name;
    return folder;
}

std::string numberedPath(const std::string& path, unsigned n) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // The extension starts at the last dot of the file part only: "/s/a.tar.gz" splits into base
    // "a.tar" and ext ".gz".
    size_t dot = file.rfind('.');
    std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : file.substr(dot);
    // The extension length counts its dot, so a name ending in ".html" (5) cannot be numbered and
    // makeUniqueFileName returns empty for it.
    if (dir.size() > 255 || base.size() > 99 || ext.size() > 4)
        return {};
    return dir + base + std::to_string(n) + ext;
}

std::string makeUniqueFileName(const std::string& path,
                               const std::function<bool(const std::string&)>& taken) {
    if (path.size() >= kMaxPath)
        return {};
    if (!taken(path))
        return path;
    // For a taken "/s/job.ppf" with "/s/job1.ppf" free, the first pass returns "/s/job1.ppf"; at
    // most 99999 numbers are tried.
    for (unsigned n = 1; n < 100000; ++n) {
        std::string candidate = numberedPath(path, n);
        if (candidate.empty() || candidate.size() >= kMaxPath)
            return {};
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

std::string hiddenPartPath(const std::string& path) {
    size_t slash = path.rfind('/');
    // "/s/job.ppf" becomes "/s/.job.ppf.qvpart", the form isDriverTempName matches.
    if (slash == std::string::npos)
        return "." + path + std::string(kPartSuffix);
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + std::string(kPartSuffix);
}

}  // namespace qv::drv
