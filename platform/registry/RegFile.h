#pragma once
// The regedit text format: reading .reg files and hive files, and writing hives.
//
//   Windows Registry Editor Version 5.00      (or REGEDIT4)
//   [HKEY_CURRENT_USER\Software\Example]      a key; [-HKEY_...\path] deletes one
//   "Text"="c:\\spool \"a\""                  REG_SZ, with \\ and \" escaped
//   @="default"                               the key's default value
//   "Number"=dword:0000000a                   REG_DWORD
//   "Blob"=hex:01,02,\                        REG_BINARY, continued over lines
//     03
//   "Multi"=hex(7):61,00,00,00                any other type by its number
//   "Gone"=-                                  deletes a value
//   ; a comment
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/KeyTree.h"
#include "platform/registry/Registry.h"

namespace qv::reg {

enum class RegFormat { Version5, Regedit4 };

struct RegEntry {
    Value value;          // for a deletion only value.name counts
    bool remove = false;  // "name"=-
};

struct RegSection {
    Root root = Root::CurrentUser;
    std::string path;     // below the root, backslash-separated; "" is the root key
    bool remove = false;  // [-...]
    size_t line = 0;      // line number of the key line, for diagnostics
    std::vector<RegEntry> entries;
};

struct RegFile {
    bool hasHeader = false;
    RegFormat format = RegFormat::Version5;
    std::vector<RegSection> sections;
    size_t unreadLines = 0;  // lines left out because they could not be read
};

// Receives one line for each malformed or skipped line.
using LineReport = std::function<void(std::string_view line)>;

// Parses a .reg file from its raw bytes (any encoding decodeRegBytes accepts; NULs at
// the end of the text end it). Lines that cannot be read are skipped, each with one
// report naming source and line number, and counted in unreadLines; a hex value whose
// continuation line is a key or value line is such a line. The header of a second
// file joined to the first is passed over. Keys of roots the system does not keep (HKEY_USERS) are skipped with a
// report. With requireHeader, a file without a valid first line yields hasHeader
// false and no sections; otherwise the rest of the file is still read.
RegFile parseRegFile(std::string_view bytes, std::string_view source, bool requireHeader,
                     const LineReport& report);

// One value as a line of a version-5 file, without the line break. REG_SZ that is
// UTF-8 text with a single final NUL and no line breaks is written as text, a
// four-byte REG_DWORD as dword:, everything else as hex bytes, so nothing is lost.
std::string formatValue(const Value& value);

// The whole hive as the text of a version-5 file, in UTF-8: every key below the root
// gets its section (empty keys too), in stored order. hiveFileBytes gives the file.
std::string writeHive(const KeyNode& root, Root hiveRoot);

// The bytes of a hive file for the text writeHive gives. Text that is all ASCII and
// holds no string data in hex form (hex(1), hex(2), hex(7)) stays as it is: every
// regedit-format reader reads it alike and grep finds its names and values. Other
// text becomes UTF-16LE with a byte-order mark and CRLF line ends, regedit's own
// version-5 form, since regedit-format readers take a file without that mark for ANSI
// (UTF-8 text comes back garbled, with a UTF-8 mark not at all, and string data in hex
// form with every byte doubled).
std::string hiveFileBytes(std::string_view text);

// Applies one section to a hive held in memory: creates the key and sets or deletes
// its values, or deletes the key. path is the key's path within the hive.
void applySection(KeyNode& hive, std::string_view path, const RegSection& section);

}  // namespace qv::reg
