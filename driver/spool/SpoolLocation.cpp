/*
 * Builds the full path of a spool file from the driver settings and the current user's identity.
 * In passthrough the folder comes from options, file location, user name and session id; otherwise
 * it comes from the spool path. Either way it is joined with the name and the home folder.
 */
#include "driver/spool/SpoolLocation.h"

#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>

#include "driver/spool/SpoolNames.h"
#include "platform/system/Environment.h"

namespace qv::drv {

// Nonzero only for a remote session whose id is entirely decimal: "12" gives 12, "c3" gives 0, and
// so does any local session.
uint32_t getSessionId() {
    char* session = nullptr;
    if (sd_pid_get_session(0, &session) < 0 || !session)
        return 0;
    uint32_t id = 0;
    if (sd_session_is_remote(session) > 0) {
        char* end = nullptr;
        unsigned long v = std::strtoul(session, &end, 10);
        if (end && *end == '\0' && end != session)
            id = static_cast<uint32_t>(v);
    }
    // sd_pid_get_session allocates the string, so it is freed here.
    std::free(session);
    return id;
}

Identity currentIdentity() {
    Identity who;
    who.userName = qv::sys::userName();
    // A non-empty HOME takes precedence; otherwise the password entry's home folder is used, and
    // home stays empty if neither exists.
    if (const char* home = std::getenv("HOME"); home && *home) {
        who.home = home;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        who.home = pw->pw_dir;
    }
    who.sessionId = getSessionId();
    return who;
}

std::string getSpoolFileName(const DriverSettings& settings, std::string_view name, const Identity& who) {
    SpoolFolderInputs in;
    in.passthrough = settings.passthrough();
    // Only the inputs for the chosen mode are read, so the registry values of the other mode are
    // never queried.
    if (in.passthrough) {
        in.options = settings.options();
        in.fileLocation = settings.fileLocation();
        in.userName = who.userName;
        in.sessionId = who.sessionId;
    } else {
        in.path = settings.spoolPath();
    }
    return joinSpoolName(spoolFolderFor(in), name, who.home);
}

}  // namespace qv::drv
