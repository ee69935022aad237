/*
 * Reads and writes the regedit text format. parseRegFile decodes the raw bytes into UTF-8 text,
 * cuts off trailing NULs and hands the text to a Parser. The Parser splits the text into lines and
 * walks them: key lines become RegSection records, and value lines become RegEntry records
 * appended to the latest section. Every line it cannot use goes through say, which counts it and
 * passes a message to the caller's report. formatValue, writeKey and writeHive go the other way
 * and turn a KeyNode tree into version-5 text; hiveFileBytes chooses the bytes of the file, and
 * applySection replays one parsed section onto a hive in memory.
 */
#include "platform/registry/RegFile.h"

#include <cstdio>
#include <optional>

#include "platform/registry/TextCodec.h"

namespace qv::reg {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF in UTF-8
// formatValue starts a new hex line before a byte whose two digits and comma would take the column
// past this width.
constexpr size_t kHexLineWidth = 78;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

// Unlike trimLeft this also drops '\r', so a CRLF line end or a stray carriage return never
// reaches a comparison.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trim(std::string_view s) {
    return trimRight(trimLeft(s));
}

// True when nothing but blanks and an optional ; comment follows.
bool onlyCommentLeft(std::string_view rest) {
    rest = trimLeft(rest);
    return rest.empty() || rest.front() == ';';
}

// Goes through sameName, so "DWORD:", "Hex(" and "hex(" are all accepted.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && sameName(s.substr(0, prefix.size()), prefix);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads 1..maxDigits hex digits; returns the number and how many were read.
std::optional<uint32_t> readHexNumber(std::string_view s, size_t maxDigits, size_t& used) {
    uint32_t v = 0;
    used = 0;
    while (used < s.size() && hexDigit(s[used]) >= 0) {
        // A longer run fails as a whole rather than being cut short; nine digits for a dword give
        // nullopt. The check comes before the shift, so with maxDigits 8 the uint32_t never
        // overflows.
        if (used == maxDigits) {
            return std::nullopt;
        }
        v = (v << 4) | static_cast<uint32_t>(hexDigit(s[used]));
        ++used;
    }
    if (used == 0) {
        return std::nullopt;
    }
    return v;
}

// Reads a quoted text starting at s[0] == '"', undoing \\, \", \n and \r; any
// other backslash stays as written. Sets rest to what follows the closing quote.
std::optional<std::string> readQuoted(std::string_view s, std::string_view& rest) {
    // Scanning starts at index 1 to skip the opening quote, and a text never spans lines: without
    // a closing quote on this line the result is nullopt. Example: "a\"b" gives a"b.
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return out;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out.push_back(s[++i]);
            continue;
        }
        // Line breaks inside a text, as other regedit-format writers escape them.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 'r')) {
            out.push_back(s[++i] == 'n' ? '\n' : '\r');
            continue;
        }
        out.push_back(c);
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> readHexBytes(std::string_view text) {
    std::vector<uint8_t> out;
    // Everything after the first ';' is a comment. Because this runs on the joined continuation
    // lines, a ';' anywhere ends the byte list.
    const size_t comment = text.find(';');
    text = trim(text.substr(0, comment));
    if (text.empty()) {
        return out;
    }
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view token = trim(text.substr(0, comma));
        size_t used = 0;
        const auto v = readHexNumber(token, 2, used);
        // A token of one or two hex digits is accepted, so "1" reads as 0x01; an empty token, as
        // in "01,,02", has used 0 and fails the whole value.
        if (!v || used != token.size()) {
            return std::nullopt;
        }
        out.push_back(static_cast<uint8_t>(*v));
        if (comma == std::string_view::npos) {
            return out;
        }
        text.remove_prefix(comma + 1);
        if (trim(text).empty()) {
            return out;  // a trailing comma
        }
    }
}

// Only backslash and quote are escaped; line breaks pass through raw, which is why formatValue
// writes text form only for values that isPlainText accepts.
std::string escapeQuoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// The types whose data is UTF-8 text in memory but UTF-16LE bytes in the hex form of a version-5
// file.
bool isStringType(uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Used once per file. lines_ are views into the text given to run, and report_ refers to the
// caller's callback, so both must outlive the Parser.
class Parser {
  public:
    Parser(std::string_view source, const LineReport& report) : source_(source), report_(report) {}

    void run(std::string_view text, bool requireHeader, RegFile& file) {
        file_ = &file;
        splitLines(text);
        size_t i = 0;
        // Leading blank lines are passed over; the header must then match exactly, with the same
        // case, after blanks are trimmed.
        while (i < lines_.size() && trim(lines_[i]).empty()) {
            ++i;
        }
        const std::string_view first = i < lines_.size() ? trim(lines_[i]) : std::string_view{};
        if (first == kHeader5 || first == kHeader4) {
            file.hasHeader = true;
            file.format = first == kHeader4 ? RegFormat::Regedit4 : RegFormat::Version5;
            ++i;
        } else if (requireHeader) {
            return;
        } else if (i < lines_.size()) {
            // Without a header the first non-blank line is reported once; index i is not advanced,
            // so the loop below still reads that line as an ordinary line.
            say(i, "no registry file header");
        }
        while (i < lines_.size()) {
            i = line(i);
        }
    }

  private:
    // None means no key line yet, or the last key line was malformed; Section means values are
    // kept; Skipped drops values silently, because the key line was already reported; Deleted
    // reports each value line.
    enum class Current { None, Section, Skipped, Deleted };

    // A text ending in '\n' gives a final empty line, which line() skips; a '\r' not followed by
    // '\n' is not a line break.
    void splitLines(std::string_view text) {
        while (true) {
            const size_t nl = text.find('\n');
            std::string_view l = text.substr(0, nl);
            if (!l.empty() && l.back() == '\r') {
                l.remove_suffix(1);
            }
            lines_.push_back(l);
            if (nl == std::string_view::npos) {
                break;
            }
            text.remove_prefix(nl + 1);
        }
    }

    // Reports a line that is left out; counted unless it is left out on purpose (a key
    // of a root that is not kept here).
    void say(size_t index, std::string_view why, bool unreadable = true) {
        if (unreadable && file_ != nullptr) {
            ++file_->unreadLines;
        }
        if (report_) {
            report_(std::string(source_) + ":" + std::to_string(index + 1) +
                    ": skipped registry line: " + std::string(why));
        }
    }

    // Handles the line at index (and its continuations); returns the next index.
    size_t line(size_t index) {
        std::string_view l = trimLeft(lines_[index]);
        // A byte-order mark in the middle of the text is removed before the line is read.
        if (l.starts_with(kByteOrderMark)) {
            l = trimLeft(l.substr(kByteOrderMark.size()));  // where two files were joined
        }
        if (l.empty() || l.front() == ';') {
            return index + 1;
        }
        if (const std::string_view t = trimRight(l); t == kHeader5 || t == kHeader4) {
            return index + 1;  // the header of a second file joined to the first
        }
        if (l.front() == '[') {
            keyLine(index, l);
            return index + 1;
        }
        if (l.front() == '"' || l.front() == '@') {
            return valueLine(index, l);
        }
        say(index, "not a key, value or comment");
        return index + 1;
    }

    void keyLine(size_t index, std::string_view l) {
        // Reset first so that, after a malformed key line, the values that follow are reported as
        // outside any key instead of landing in the previous section.
        current_ = Current::None;
        // The last ']' closes the key, so a name containing ']' keeps it; after it only blanks or
        // a comment may follow.
        const size_t close = l.rfind(']');
        if (close == std::string_view::npos || !onlyCommentLeft(l.substr(close + 1))) {
            say(index, "key line without its closing bracket");
            return;
        }
        // Example: "[-HKEY_CURRENT_USER\Software\A]" gives remove true, rootText
        // "HKEY_CURRENT_USER" and path "Software\A"; "[HKCU]" gives an empty path, the root key
        // itself.
        std::string_view body = l.substr(1, close - 1);
        const bool remove = !body.empty() && body.front() == '-';
        if (remove) {
            body.remove_prefix(1);
        }
        const size_t cut = body.find('\\');
        const std::string_view rootText = body.substr(0, cut);
        const std::string_view path =
            cut == std::string_view::npos ? std::string_view{} : body.substr(cut + 1);
        const auto root = parseRootName(rootText);
        if (!root) {
            current_ = Current::Skipped;
            // These roots are left out on purpose, so the line is reported but not counted in
            // unreadLines.
            const bool known = sameName(rootText, "HKEY_USERS") || sameName(rootText, "HKU") ||
                               sameName(rootText, "HKEY_PERFORMANCE_DATA") ||
                               sameName(rootText, "HKEY_DYN_DATA");
            say(index,
                known ? "key of a root that is not kept here; its values are skipped too"
                      : "unknown root key; its values are skipped too",
                !known);
            return;
        }
        if (!isStorablePath(path)) {
            current_ = Current::Skipped;
            say(index, "key name that cannot be stored (too long, too deep or not text)");
            return;
        }
        // splitKeyPath drops empty parts, so "[-HKCU\]" also counts as deleting the root and is
        // refused.
        if (remove && splitKeyPath(path).empty()) {
            current_ = Current::Skipped;
            say(index, "a root key cannot be deleted");
            return;
        }
        RegSection section;
        section.root = *root;
        section.path = std::string(path);
        section.remove = remove;
        section.line = index + 1;
        file_->sections.push_back(std::move(section));
        current_ = remove ? Current::Deleted : Current::Section;
    }

    // Returns the index after the last line it consumed, which is past any hex continuation lines.
    size_t valueLine(size_t index, std::string_view l) {
        size_t next = index + 1;
        std::string name;
        std::string_view rest;
        // '@' is the default value, whose name stays "".
        if (l.front() == '@') {
            rest = l.substr(1);
        } else {
            auto quoted = readQuoted(l, rest);
            if (!quoted) {
                say(index, "value name without its closing quote");
                return next;
            }
            name = std::move(*quoted);
        }
        rest = trimLeft(rest);
        if (rest.empty() || rest.front() != '=') {
            say(index, "value line without =");
            return next;
        }
        rest = trimLeft(rest.substr(1));

        RegEntry entry;
        entry.value.name = name;
        std::string joined;  // a hex value continued over several lines
        const char* error = nullptr;
        // Deletion only when nothing but a comment follows the '-'; "=-1" falls through to an
        // unknown kind.
        if (rest.starts_with('-') && onlyCommentLeft(rest.substr(1))) {
            entry.remove = true;
        } else if (rest.starts_with('"')) {
            std::string_view after;
            auto text = readQuoted(rest, after);
            if (!text) {
                error = "text value without its closing quote";
            } else if (!onlyCommentLeft(after)) {
                error = "text after the closing quote";
            } else {
                entry.value = Value::text(name, *text);
            }
        } else if (startsWithNoCase(rest, "dword:")) {
            size_t used = 0;
            // 6 is the length of "dword:". Example: "dword:0000000a" gives 10, "dword:a" gives 10
            // too, and nine digits fail.
            const std::string_view digits = rest.substr(6);
            const auto v = readHexNumber(digits, 8, used);
            if (!v || !onlyCommentLeft(digits.substr(used))) {
                error = "dword value that is not 1 to 8 hex digits";
            } else {
                entry.value = Value::dword(name, *v);
            }
        } else if (startsWithNoCase(rest, "hex")) {
            std::string_view typeText = rest.substr(3);
            uint32_t type = REG_BINARY;
            if (typeText.starts_with('(')) {
                size_t used = 0;
                const auto t = readHexNumber(typeText.substr(1), 8, used);
                // For "(7):61,00" readHexNumber reads one digit, so ')' must be at index 2 and
                // three characters are removed, leaving ":61,00".
                if (!t || typeText.size() < used + 2 || typeText[used + 1] != ')') {
                    error = "hex value with a bad type number";
                } else {
                    type = *t;
                    typeText.remove_prefix(used + 2);
                }
            }
            if (error == nullptr && !typeText.starts_with(':')) {
                error = "hex value without its colon";
            }
            if (error == nullptr) {
                std::string_view part = trimRight(typeText.substr(1));
                bool cutShort = false;
                // Each line ending in a backslash loses that backslash and is joined with the next
                // line; next moves on only for lines actually consumed.
                while (part.ends_with('\\')) {
                    joined.append(part.substr(0, part.size() - 1));
                    // A backslash on the last line of the file ends the value with the bytes
                    // joined so far.
                    if (next >= lines_.size()) {
                        part = {};
                        break;
                    }
                    // A key or value line is never a continuation: it is read as itself,
                    // so its values never land in the key before it.
                    const std::string_view following = trim(lines_[next]);
                    if (following.starts_with('[') || following.starts_with('"') || following.starts_with('@')) {
                        cutShort = true;
                        part = {};
                        break;
                    }
                    part = following;
                    ++next;
                }
                joined.append(part);
                auto bytes = readHexBytes(joined);
                if (cutShort) {
                    error = "hex value cut short: the next line is a key or a value";
                } else if (!bytes) {
                    error = "hex value with bytes that are not two hex digits each";
                } else {
                    entry.value.type = type;
                    entry.value.data = std::move(*bytes);
                    // A version-5 file is read as UTF-16LE and a REGEDIT4 file as UTF-8 or
                    // Windows-1252. Example: in a version-5 file "hex(7):61,00,00,00" becomes the
                    // bytes 'a' and 0.
                    if (isStringType(type)) {
                        // String data is kept as UTF-8 text like every other text value.
                        const std::string text = decodeStringData(
                            std::string_view(reinterpret_cast<const char*>(entry.value.data.data()),
                                             entry.value.data.size()),
                            file_->format == RegFormat::Version5);
                        entry.value.data.assign(text.begin(), text.end());
                    }
                }
            }
        } else {
            error = "value of an unknown kind";
        }

        // Format errors are reported first, even under a skipped key; values of a Skipped key
        // match no branch and are dropped without a report.
        if (error != nullptr) {
            say(index, error);
        } else if (current_ == Current::None) {
            say(index, "value line outside any key");
        } else if (current_ == Current::Deleted) {
            say(index, "value line below a deleted key");
        } else if (current_ == Current::Section) {
            // The name is checked only for values that would be stored, so each line gets at most
            // one report.
            if (!isStorableName(entry.value.name, false)) {
                say(index, "value name that cannot be stored");
            } else {
                file_->sections.back().entries.push_back(std::move(entry));
            }
        }
        return next;
    }

    std::string_view source_;
    const LineReport& report_;
    // Views into the text given to run.
    std::vector<std::string_view> lines_;
    RegFile* file_ = nullptr;
    Current current_ = Current::None;
};

// Text form is used only when the data ends in exactly one NUL and the rest has no NUL, CR or LF
// and is valid UTF-8. Example: {'a','b',0} passes; {'a',0,0} has a NUL inside and goes to hex.
bool isPlainText(const Value& v) {
    if (v.data.empty() || v.data.back() != 0) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1);
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos && isValidUtf8(text);
}

// Depth-first, in stored order, with each parent before its children. Keys below the top are
// always written, so empty keys keep their section; the top key is written only when it has
// values.
void writeKey(const KeyNode& key, const std::string& fullName, bool always, std::string& out) {
    if (always || !key.values().empty()) {
        // The newline before each section leaves a blank line between sections.
        out += "\n[" + fullName + "]\n";
        for (const auto& v : key.values()) {
            out += formatValue(v);
            out += '\n';
        }
    }
    for (const auto& sub : key.subKeys()) {
        writeKey(*sub, fullName + "\\" + sub->name(), true, out);
    }
}

}  // namespace

RegFile parseRegFile(std::string_view bytes, std::string_view source, bool requireHeader,
                     const LineReport& report) {
    RegFile file;
    std::string text = decodeRegBytes(bytes);
    // Some writers end the file with the NUL of a C string (a UTF-16 one too), often
    // right after the last value: it ends the text, so that value is still read.
    const size_t end = text.find_last_not_of(std::string_view(" \t\r\n\0", 5));
    if (end != std::string::npos && text.find('\0', end + 1) != std::string::npos) {
        text.resize(end + 1);
    }
    Parser parser(source, report);
    parser.run(text, requireHeader, file);
    return file;
}

std::string formatValue(const Value& value) {
    // An empty name is written as @.
    std::string out = value.name.empty() ? std::string("@") : escapeQuoted(value.name);
    out += '=';
    if (value.type == REG_SZ && isPlainText(value)) {
        out += escapeQuoted(value.asText());
        return out;
    }
    // Eight lowercase digits; a REG_DWORD that does not hold exactly four bytes goes to hex(4)
    // below, so no byte is lost.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", value.asDword());
        out += buf;
        return out;
    }
    std::vector<uint8_t> utf16;
    const std::vector<uint8_t>* bytes = &value.data;
    // The UTF-8 check covers the final NUL too. Example: "a" plus its NUL becomes 61,00,00,00.
    if (isStringType(value.type) && !value.data.empty() && value.data.back() == 0 &&
        isValidUtf8(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()))) {
        // String data in hex form is UTF-16LE, as regedit writes and reads it; other
        // bytes (no final NUL, not UTF-8) are kept as they are.
        const std::string encoded = encodeStringData(
            std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
        utf16.assign(encoded.begin(), encoded.end());
        bytes = &utf16;
    }
    char prefix[24];
    if (value.type == REG_BINARY) {
        std::snprintf(prefix, sizeof prefix, "hex:");
    } else {
        // The type number is written in lowercase hex, so REG_QWORD (11) gives "hex(b):".
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    }
    out += prefix;
    // The column counts from the start of the line, so a long value name leaves fewer bytes on the
    // first line.
    size_t column = out.size();
    for (size_t i = 0; i < bytes->size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", (*bytes)[i]);
        const bool last = i + 1 == bytes->size();
        if (column + 3 > kHexLineWidth) {
            // A continued line starts with two blanks, which the parser's trim removes again;
            // empty data gives just the prefix.
            out += "\\\n  ";
            column = 2;
        }
        out += byte;
        column += 2;
        if (!last) {
            out += ',';
            ++column;
        }
    }
    return out;
}

std::string writeHive(const KeyNode& root, Root hiveRoot) {
    // The header comes first; writeKey then adds every section after it.
    std::string out(kHeader5);
    out += '\n';
    writeKey(root, rootName(hiveRoot), false, out);
    return out;
}

std::string hiveFileBytes(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    // String data in hex form is UTF-16LE in regedit's own files, but readers take it
    // for ANSI bytes in a file without the byte-order mark: only the UTF-16LE form
    // keeps its meaning for all of them.
    for (std::string_view hexText : {"=hex(1):", "=hex(2):", "=hex(7):"}) {
        ascii = ascii && text.find(hexText) == std::string_view::npos;
    }
    if (ascii) {
        return std::string(text);
    }
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    // '\n' becomes CRLF before encoding; the reserve is only a size estimate.
    for (char c : text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    // FF FE is the UTF-16LE byte-order mark, which decodeRegBytes recognises on reading.
    return "\xFF\xFE" + encodeStringData(crlf);
}

// Works on the path argument, not section.path. Entries are applied in file order, so the last
// entry for a name wins; removing a value or key that is missing is ignored, because the results
// are dropped.
void applySection(KeyNode& hive, std::string_view path, const RegSection& section) {
    if (section.remove) {
        hive.remove(path);
        return;
    }
    KeyNode& key = hive.create(path);
    for (const auto& e : section.entries) {
        if (e.remove) {
            key.removeValue(e.value.name);
        } else {
            key.setValue(e.value);
        }
    }
}

}  // namespace qv::reg
