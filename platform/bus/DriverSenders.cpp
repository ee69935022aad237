/*
 * Keeps the driver registry as files in the user's runtime folder. Registering builds the private
 * folder chain, sweeps day-old files, and writes a 0600 file named by the connection's unique name
 * that holds the process id. Checking never reads that file: it only requires the whole folder
 * chain to be private to the effective user and the file to be a regular 0600 file of that user.
 * Both sides refuse a bus id or unique name that is not a single plain path component.
 */
#include "platform/bus/DriverSenders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "platform/system/Environment.h"

namespace qv::bus {
namespace {

// 86400 seconds; clearOld removes a regular file whose modification time is more than this behind
// the current time.
constexpr time_t kKeepSeconds = 24 * 60 * 60;

// Accepts only one path component, so the name cannot be empty, climb with "." or "..", or reach
// into another folder through '/' or an embedded NUL.
bool plainName(const std::string& s) {
    if (s.empty() || s.size() > 255 || s == "." || s == "..")
        return false;
    for (char c : s) {
        if (c == '/' || c == '\0')
            return false;
    }
    return true;
}

// Uses lstat, so a symbolic link to a folder fails the S_ISDIR test; the folder must belong to the
// effective user and grant no group or other permission bits.
bool privateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Removes registrations older than a day, of this bus and of buses gone.
void clearOld(const std::string& folder, int depth) {
    // depth 0 is the drivers folder, whose subfolders are per-bus folders, entered once with depth
    // 1; folders found at depth 1 are left alone.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const time_t now = ::time(nullptr);
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + name;
        struct stat st {};
        // Entries that vanished meanwhile or belong to another user are skipped.
        if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        if (S_ISDIR(st.st_mode) && depth == 0) {
            clearOld(path + "/", 1);
            ::rmdir(path.c_str());  // only when empty
        } else if (S_ISREG(st.st_mode) && now - st.st_mtime > kKeepSeconds) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

}  // namespace

std::string driverRegistryFolder(const std::string& busId) {
    return qv::sys::runtimeFolder() + "quorvex/drivers/" + busId + "/";
}

bool registerDriverConnection(const std::string& busId, const std::string& uniqueName) {
    if (!plainName(busId) || !plainName(uniqueName))
        return false;
    const std::string base = qv::sys::runtimeFolder() + "quorvex";
    if (!qv::sys::ensurePrivateFolder(base) || !qv::sys::ensurePrivateFolder(base + "/drivers"))
        return false;
    clearOld(base + "/drivers/", 0);
    const std::string folder = driverRegistryFolder(busId);
    if (!qv::sys::ensurePrivateFolder(folder))
        return false;
    const std::string path = folder + uniqueName;
    // O_NOFOLLOW makes the open fail on a symbolic link; O_TRUNC rewrites an existing registration
    // of the same name, and the 0600 mode applies only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const std::string text = std::to_string(::getpid()) + "\n";
    // A short write counts as failure.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool isRegisteredDriver(const std::string& busId, const std::string& uniqueName, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!plainName(busId) || !plainName(uniqueName))
        return refuse("the bus does not tell who sent it");
    const std::string base = qv::sys::runtimeFolder() + "quorvex";
    const std::string folder = driverRegistryFolder(busId);
    if (!privateFolder(base) || !privateFolder(base + "/drivers") || !privateFolder(folder))
        return refuse("no private folder of driver registrations");
    struct stat st {};
    // lstat, so a symbolic link named like the connection fails the S_ISREG test below.
    if (::lstat((folder + uniqueName).c_str(), &st) != 0)
        return refuse(uniqueName + " is not a registered driver");
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return refuse("the registration of " + uniqueName + " is not the user's own");
    return true;
}

}  // namespace qv::bus
