#pragma once
// Profile files (module.ini, job settings files, win.ini) with the semantics of
// the Windows profile functions: sections and keys case-insensitive, the first
// match wins, values trimmed of blanks (and of one pair of enclosing quotes on
// read), comments, blank lines and order kept on write. Writes are atomic under
// an exclusive lock (temporary file, fsync, rename).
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
// std::nullopt deletes the key. Returns false when the file cannot be written.
bool writeString(const std::string& path, std::string_view section, std::string_view key,
                 std::optional<std::string_view> value);

// WritePrivateProfileString with a null key: removes the whole section.
bool deleteSection(const std::string& path, std::string_view section);

// GetPrivateProfileSection: every "key=value" of the first matching section, in file order.
std::vector<Entry> readSection(const std::string& path, std::string_view section);

// GetPrivateProfileSectionNames.
std::vector<std::string> sectionNames(const std::string& path);

}  // namespace qv::ini
