#pragma once
// Text handling of the registry layer: the encodings .reg files arrive in, and the
// case folding that makes key and value names compare without regard to case.
#include <string>
#include <string_view>

namespace qv::reg {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool isValidUtf8(std::string_view bytes);

// Turns the bytes of a .reg file into UTF-8 text: UTF-16LE or UTF-16BE with a
// byte-order mark, UTF-16LE without one (ASCII text first), UTF-8 with or without a
// byte-order mark, and otherwise the Windows-1252 bytes of an ANSI file. The
// byte-order mark is dropped.
std::string decodeRegBytes(std::string_view bytes);

// The text of string data held as hex in a .reg file (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ written as hex(1), hex(2), hex(7)) as UTF-8, NULs kept where they are.
// Version-5 files hold such data as UTF-16LE; data there that is not well-formed
// UTF-16LE with its final NUL is kept as it is (hives written before held UTF-8).
// REGEDIT4 files hold ANSI: UTF-8 stays, anything else is read as Windows-1252.
std::string decodeStringData(std::string_view bytes, bool unicodeFile);
// UTF-8 text (NULs included) as the UTF-16LE bytes regedit writes for string data.
std::string encodeStringData(std::string_view utf8);

// A name folded for comparison: ASCII letters and the common Latin, Greek and
// Cyrillic capitals become small letters; bytes that are not UTF-8 stay as they are.
std::string foldName(std::string_view name);

// Compares two names without regard to case (by their folded forms).
bool sameName(std::string_view a, std::string_view b);

}  // namespace qv::reg
