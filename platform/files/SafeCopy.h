#pragma once
// Copying a file to a place the user chose, so that the chosen name only ever holds
// a whole copy: the data goes to a temporary name in the target folder, is flushed,
// and is renamed over the target at the end. A failed copy (disk full, no
// permission, a folder under that name) leaves the target as it was and no
// temporary file behind.
#include <string>

namespace qv::files {

struct CopyResult {
    int error = 0;            // 0 on success, else the errno of the failure
    std::string description;  // what failed, for the user ("" on success)
    bool ok() const { return error == 0; }
};

// Copies `from` (a regular file) to `to`, replacing a regular file of that name.
// The new file gets the permissions of a newly created file (0666 less the umask).
CopyResult copyFileSafely(const std::string& from, const std::string& to);

}  // namespace qv::files
