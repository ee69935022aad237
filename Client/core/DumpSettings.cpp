/*
 * Reads the per-user settings and viewer keys into RegistryKey snapshots and renders both with one
 * shared name width. Each value name, and each value text that is not a REG_DWORD number, is cut
 * to the enumeration buffer size counted in UTF-8 characters. A duplicate name goes to
 * diag::report and is skipped, and the rest of the snapshot is still built.
 */
#include "Client/core/DumpSettings.h"

#include <algorithm>
#include <stdexcept>

#include "Client/core/Settings.h"
#include "platform/diag/Diag.h"

namespace qv {
namespace {

// Values are enumerated into buffers of 255 characters.
constexpr size_t kEnumBuffer = 255;

// Only lead bytes are counted, not 10xxxxxx continuation bytes, so a multibyte character is kept
// or dropped whole: cutTo("héllo", 2) stops at the first "l" and gives "hé".
std::string cutTo(std::string text, size_t chars) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == chars) {
                text.resize(i);
                break;
            }
            ++count;
        }
    }
    return text;
}

}  // namespace

RegistryKey SnapshotUserKey(const reg::Registry& registry, std::string_view path, std::string name) {
    RegistryKey key(std::move(name));
    for (const auto& v : registry.enumValues(reg::Root::CurrentUser, path)) {
        RegistryData data;
        if (v.type == reg::REG_DWORD) {
            data = v.asDword();
        } else {
            data = cutTo(registryDataText(v), kEnumBuffer);
        }
        try {
            key.Add(cutTo(v.name, kEnumBuffer), v.type, std::move(data));
        } catch (const std::invalid_argument& e) {
            diag::report(std::string("DumpSettings: ") + e.what());
        }
    }
    return key;
}

std::string SettingsDumpText(const reg::Registry& registry) {
    RegistryKey settings = SnapshotUserKey(registry, kUserSettingsKey, kSectionSettings);
    RegistryKey viewer = SnapshotUserKey(registry, kUserViewerKey, kSectionViewer);
    int width = std::max(settings.MaxNameLength(), viewer.MaxNameLength());
    return "\r\n" + settings.GetText(width) + "\r\n" + viewer.GetText(width) + "\r\n";
}

}  // namespace qv
