#pragma once
// One hive file on disk: read whole, and changed under an exclusive lock by writing
// a temporary file beside it that is synced and renamed over it.
#include <functional>
#include <string>

#include "platform/registry/KeyTree.h"
#include "platform/registry/Registry.h"

namespace qv::reg {

struct HiveFile {
    std::string path;
    Root root = Root::CurrentUser;  // the root its sections are written under
    bool userPrivate = false;       // the user's hive: folder 0700, file 0600

    // The hive's keys; a missing or unreadable file reads as an empty hive. Malformed
    // lines are skipped, each reported once for each version of the file.
    KeyNode read() const;

    // Locks the hive (path + ".lock"), reads it afresh, lets change alter it and,
    // when change returns kSuccess and the hive differs, replaces the file. Returns
    // kAccessDenied, quietly, when the hive or its folder cannot be written.
    long change(const std::function<long(KeyNode&)>& alter) const;
};

}  // namespace qv::reg
