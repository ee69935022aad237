#pragma once
// The settings dump of the progress log header: the per-user "Settings" and
// "Viewer" keys as snapshots, rendered with one name width so the "=" signs line up.
#include <string>
#include <string_view>

#include "Client/core/RegistryKey.h"
#include "platform/registry/Registry.h"

namespace qv {

// The values of an HKCU key (names and texts cut to 255 characters, REG_DWORD as a
// number) in a snapshot with the given name; empty when the key is missing.
RegistryKey SnapshotUserKey(const reg::Registry& registry, std::string_view path, std::string name);

// CR LF, the "Settings" text, CR LF, the "Viewer" text, CR LF; the name width is the
// longest value name of both keys.
std::string SettingsDumpText(const reg::Registry& registry);

}  // namespace qv
