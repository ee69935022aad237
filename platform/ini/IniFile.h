#pragma once
// Profile files (module.ini, job settings files, win.ini) with the semantics of
// the Windows profile functions: sections and keys case-insensitive, the first
// match wins, values trimmed of blanks (and of one pair of enclosing quotes on
// read), comments, blank lines and order kept on write. Writes are atomic under
// an exclusive lock (flock on path + ".lock", temporary file, fsync, rename).
// Names or values that hold a line break (or "=" in a key, "]" in a section) are
// refused with a diagnostic line. Lines a reader cannot use are kept on write.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::ini {

using Entry = std::pair<std::string, std::string>;  // key, value

// GetPrivateProfileString: the value, or defaultValue when the file, section or key is missing.
std::string readString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue);

// WritePrivateProfileString: sets the key (creating file and section when needed);
// std::nullopt deletes the key (every copy of it in the section). Returns false when
// the file cannot be written or the names are refused.
bool writeString(const std::string& path, std::string_view section, std::string_view key,
                 std::optional<std::string_view> value);

// WritePrivateProfileString with a null key: removes the whole section (every section of that name).
bool deleteSection(const std::string& path, std::string_view section);

// GetPrivateProfileSection: every "key=value" of the first matching section, in file order.
std::vector<Entry> readSection(const std::string& path, std::string_view section);

// GetPrivateProfileSectionNames.
std::vector<std::string> sectionNames(const std::string& path);

}  // namespace qv::ini
