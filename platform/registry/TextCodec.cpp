/*
 * Converts between the byte encodings a regedit file may use and the UTF-8 text the registry code
 * works in, and folds names for case-insensitive comparison. decodeOne is the only UTF-8 decoder:
 * isValidUtf8, encodeStringData and foldName all step through text with it, and appendUtf8 is the
 * only encoder behind fromUtf16, fromCp1252 and foldName. decodeRegBytes chooses the encoding of a
 * whole file from its first bytes, decodeStringData and encodeStringData convert the data of
 * string values between UTF-16LE and UTF-8, and sameName compares names by their folded forms.
 */
#include "platform/registry/TextCodec.h"

#include <array>
#include <cstdint>

namespace qv::reg {
namespace {

// Example: 0xE9 is written as the bytes C3 A9. Callers pass decoded code points, 16-bit units or
// single bytes, so c never goes past 0x10FFFF.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes the code point at bytes[i]; returns its length, or 0 when the bytes there
// are not well-formed UTF-8.
size_t decodeOne(std::string_view bytes, size_t i, char32_t& out) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    // The lead byte sets the length; a continuation byte (10xxxxxx) or a byte from 0xF8 upward as
    // a lead returns 0.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (i + len > bytes.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(bytes[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 for NUL decodes to 0, below min 0x80), values past 0x10FFFF
    // and surrogates.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    out = c;
    return len;
}

std::string fromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<uint8_t>(bytes[i]);
        const auto b = static_cast<uint8_t>(bytes[i + 1]);
        return bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    // Example: 5 bytes give n = 4, so the fifth byte is ignored.
    const size_t n = bytes.size() & ~size_t{1};  // an odd last byte cannot be a character
    for (size_t i = 0; i < n; i += 2) {
        char32_t c = unit(i);
        // A high surrogate is paired only when a whole unit follows it. Example: D83D DE00 gives
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // The unit after an unpaired high surrogate is not consumed; the next pass reads
                // it on its own.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        appendUtf8(out, c);
    }
    return out;
}

// Windows-1252 code points of the bytes 0x80..0x9F; the bytes it leaves undefined
// keep their C1 code point.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string fromCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    // Bytes 0x80..0x9F go through kCp1252High, and every other byte keeps its value as its code
    // point, so 0xE9 becomes C3 A9.
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b >= 0x80 && b <= 0x9F) {
            appendUtf8(out, kCp1252High[b - 0x80]);
        } else {
            appendUtf8(out, b);
        }
    }
    return out;
}

// Maps capitals to small letters in ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic; every
// other code point is returned unchanged.
char32_t foldCodePoint(char32_t c) {
    if (c < 0x80) {
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    }
    // 0xD7 is skipped because it is not a letter.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 32;  // Latin-1 capitals
    }
    if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: capital and small letter in pairs
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) {
            return c;
        }
        if (c == 0x178) {
            return 0xFF;
        }
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // Most pairs start with an even capital (0x100 gives 0x101), but within the two odd ranges
        // the capital is odd (0x139 gives 0x13A).
        const bool isCapital = oddPairs ? (c % 2 == 1) : (c % 2 == 0);
        return isCapital ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) {
        return c + 32;  // Greek capitals
    }
    if (c >= 0x410 && c <= 0x42F) {
        return c + 32;  // Cyrillic capitals
    }
    // Folds 0x400..0x40F to 0x450..0x45F.
    if (c >= 0x400 && c <= 0x40F) {
        return c + 80;
    }
    return c;
}

}  // namespace

// Empty input counts as valid.
bool isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const size_t len = decodeOne(bytes, i, c);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

// The checks run in a fixed order: UTF-16 byte-order marks, then UTF-16LE without a mark, then a
// UTF-8 mark, then UTF-8 or Windows-1252 for the whole text, never a mix.
std::string decodeRegBytes(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
        static_cast<uint8_t>(bytes[1]) == 0xFE) {
        return fromUtf16(bytes.substr(2), false);
    }
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE &&
        static_cast<uint8_t>(bytes[1]) == 0xFF) {
        return fromUtf16(bytes.substr(2), true);
    }
    // UTF-16LE without its byte-order mark, as a few writers leave it: a registry file
    // starts with an ASCII letter, a blank or a line break, never with a NUL second byte.
    if (bytes.size() >= 4 && bytes[0] != 0 &&
        static_cast<uint8_t>(bytes[0]) < 0x80 && bytes[1] == 0 && bytes[2] != 0 &&
        static_cast<uint8_t>(bytes[2]) < 0x80 && bytes[3] == 0) {
        return fromUtf16(bytes, false);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    return fromCp1252(bytes);
}

namespace {

// True when the bytes are whole UTF-16LE units that end with a NUL unit and have no
// lone surrogate: what regedit writes for string data.
bool looksLikeUtf16le(std::string_view bytes) {
    // The data must have an even length and end in a NUL unit.
    if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0)
        return false;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char32_t>(static_cast<uint8_t>(bytes[i]) |
                                                (static_cast<uint8_t>(bytes[i + 1]) << 8));
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size())
                return false;
            const auto low = static_cast<char32_t>(static_cast<uint8_t>(bytes[i + 2]) |
                                                   (static_cast<uint8_t>(bytes[i + 3]) << 8));
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

// unicodeFile is true for a version-5 file. Example: 61 00 00 00 gives "a" plus a NUL; bytes that
// are not UTF-16LE, such as formatValue writes for data without a final NUL, are kept as they are.
std::string decodeStringData(std::string_view bytes, bool unicodeFile) {
    if (unicodeFile) {
        // Not UTF-16LE: bytes a hive of ours kept as they were.
        return looksLikeUtf16le(bytes) ? fromUtf16(bytes, false) : std::string(bytes);
    }
    return isValidUtf8(bytes) ? std::string(bytes) : fromCp1252(bytes);
}

std::string encodeStringData(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto unit = [&](char32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        // A malformed byte becomes one U+FFFD unit, and decoding moves on by that single byte.
        size_t len = decodeOne(utf8, i, c);
        if (len == 0) {
            c = 0xFFFD;
            len = 1;
        }
        // Example: U+1F600 becomes the units D83D DE00, written low byte first as 3D D8 00 DE.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
        i += len;
    }
    return out;
}

std::string foldName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        char32_t c = 0;
        const size_t len = decodeOne(name, i, c);
        // Malformed bytes are copied unchanged, so names that differ only in such bytes still
        // differ after folding.
        if (len == 0) {
            out.push_back(name[i]);
            ++i;
            continue;
        }
        appendUtf8(out, foldCodePoint(c));
        i += len;
    }
    return out;
}

// Example: "Software" and "SOFTWARE" compare equal on the ASCII path; at the first non-ASCII byte
// in either name, only the remainders are folded and compared.
bool sameName(std::string_view a, std::string_view b) {
    size_t i = 0;
    // The common case: both names ASCII, compared without building folded copies.
    for (; i < a.size() && i < b.size(); ++i) {
        const auto ca = static_cast<uint8_t>(a[i]);
        const auto cb = static_cast<uint8_t>(b[i]);
        if (ca >= 0x80 || cb >= 0x80) {
            return foldName(a.substr(i)) == foldName(b.substr(i));
        }
        if (foldCodePoint(ca) != foldCodePoint(cb)) {
            return false;
        }
    }
    // The whole shorter name matched, so the names are the same only if they have the same length.
    return a.size() == b.size();
}

}  // namespace qv::reg
