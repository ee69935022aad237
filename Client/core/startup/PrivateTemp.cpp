/*
 * Finds the temporary folder and the private subfolder below it into which jobs are moved. GetTemp
 * and PrivateTempFolder only build paths; PrivateTempReady and CreatPrivateTemp create or check
 * the folder through qv::sys::ensurePrivateFolder. CreatPrivateTemp also writes its findings to
 * the trace log.
 */
#include "Client/core/startup/PrivateTemp.h"

#include <sys/stat.h>

#include "Client/core/ProgressLog.h"
#include "platform/system/Environment.h"

namespace qv::startup {

std::string GetTemp() {
    std::string temp = qv::sys::withTrailingSlash(qv::sys::tempFolder());
    Trace("GetTemp(): " + temp);
    return temp;
}

std::string PrivateTempFolder() {
    return qv::sys::withTrailingSlash(qv::sys::tempFolder()) + kPrivateFolderName;
}

bool PrivateTempReady(std::string* error) {
    return qv::sys::ensurePrivateFolder(PrivateTempFolder(), error);
}

std::string CreatPrivateTemp() {
    std::string folder = GetTemp() + kPrivateFolderName;
    struct stat st;
    // lstat, so a symbolic link in place of the folder is seen as a link and not as the folder it
    // points to. These checks only choose a trace line; ensurePrivateFolder alone decides success.
    bool exists = ::lstat(folder.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        // Something other than a folder under that name gets no trace line here;
        // ensurePrivateFolder then reports it.
        Trace("CreatPrivateTemp(): 058111 Exists");
    } else if (!exists) {
        Trace("CreatPrivateTemp(): Create 058111");
    }
    std::string error;
    if (!qv::sys::ensurePrivateFolder(folder, &error)) {
        Trace("ERROR - CreatPrivateTemp(): " + folder + " - " + error);
        // Empty text is how callers learn the folder cannot be used.
        return {};
    }
    // Unlike PrivateTempFolder, the result ends in "/", so callers append a job name directly.
    return folder + "/";
}

}  // namespace qv::startup
