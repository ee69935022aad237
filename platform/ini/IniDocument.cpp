/*
 * Parses INI text into a list of lines that each keep their own text and line ending, so text()
 * gives the input back byte for byte. Each line is classified as blank, comment, section header,
 * broken header, key=value or other. Lookups find a section by name through equalsNoCase and scan
 * its lines up to the next header. Edits change, insert or erase whole lines in place, and new
 * lines take the ending of the document's first terminated line. A UTF-8 byte order mark is
 * dropped on parse and written back by text().
 */
#include "platform/ini/IniDocument.h"

namespace qv::ini {

// Only spaces and tabs count as blanks, so " \tkey \t" gives "key". The result is a view into the
// same text, valid only while that text lives.
std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

namespace {

// Examples: "  ; note" is Comment. "[ Main ]x" is Section named "Main", with anything after ']'
// ignored. "[Main" is BadSection. "key = v" is KeyValue named "key". "= v" and "text" are Other.
IniDocument::Line classify(std::string text, std::string eol) {
    IniDocument::Line line;
    line.text = std::move(text);
    line.eol = std::move(eol);
    const std::string_view body = trimBlanks(line.text);
    if (body.empty()) {
        line.kind = IniDocument::Kind::Blank;
    } else if (body.front() == ';' || body.front() == '#') {
        line.kind = IniDocument::Kind::Comment;
    } else if (body.front() == '[') {
        const size_t close = body.find(']');
        if (close == std::string_view::npos) {
            line.kind = IniDocument::Kind::BadSection;
        } else {
            line.kind = IniDocument::Kind::Section;
            // close is an offset in the trimmed body, so substr(1, close - 1) takes exactly what
            // lies between the brackets before trimming it.
            line.name = std::string(trimBlanks(body.substr(1, close - 1)));
        }
    } else {
        // The '=' is found in the untrimmed text, so valueAt is an offset into line.text, which
        // readValue and set both rely on.
        const size_t eq = line.text.find('=');
        const std::string_view key = eq == std::string::npos
                                         ? std::string_view{}
                                         : trimBlanks(std::string_view(line.text).substr(0, eq));
        if (key.empty()) {
            line.kind = IniDocument::Kind::Other;
        } else {
            line.kind = IniDocument::Kind::KeyValue;
            line.name = std::string(key);
            line.valueAt = eq + 1;
        }
    }
    return line;
}

std::string readValue(const IniDocument::Line& line) {
    std::string_view v = trimBlanks(std::string_view(line.text).substr(line.valueAt));
    // One pair of enclosing double quotes is stripped after trimming, so ` "a b" ` gives `a b`. A
    // lone `"` stays as it is, since the size must be at least 2.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

}  // namespace

IniDocument IniDocument::parse(std::string_view content) {
    IniDocument doc;
    // substr clamps its length, so content shorter than three bytes simply fails the comparison.
    if (content.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.bom_ = true;
        content.remove_prefix(3);
    }
    bool eolKnown = false;
    while (!content.empty()) {
        // When no '\n' remains, nl is npos and substr takes the rest. That final line gets an
        // empty eol.
        const size_t nl = content.find('\n');
        std::string_view text = content.substr(0, nl);
        // The line's ending as a view of a literal: no string is assigned on a path the
        // optimiser cannot follow.
        std::string_view eol;
        if (nl != std::string_view::npos) {
            eol = "\n";
            // Only a CR just before the LF counts as part of the ending; a CR anywhere else stays
            // in the line's text.
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                eol = "\r\n";
            }
            // The first terminated line sets eol_, which makeLine gives every new line. If no line
            // is terminated, eol_ keeps its initial value.
            if (!eolKnown) {
                doc.eol_ = std::string(eol);
                eolKnown = true;
            }
            content.remove_prefix(nl + 1);
        } else {
            content = {};
        }
        // Input ending in "\n" produces no extra empty line, because the loop stops as soon as
        // content is empty.
        doc.lines_.push_back(classify(std::string(text), std::string(eol)));
    }
    return doc;
}

std::string IniDocument::text() const {
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (const Line& line : lines_) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

// Returns indices of BadSection lines only; lines classified as Other are not reported.
std::vector<size_t> IniDocument::malformedLines() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::BadSection) {
            out.push_back(i);
        }
    }
    return out;
}

// A section runs from its header to the next header. A broken header also ends it:
// the lines below it belong to no section, so they are never read as keys of the
// section above.
std::optional<IniDocument::Range> IniDocument::findSection(std::string_view name, size_t from) const {
    const std::string_view wanted = trimBlanks(name);
    // The first matching header at or after from wins. Passing a later from lets a caller step
    // past an earlier match.
    for (size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::Section && equalsNoCase(lines_[i].name, wanted)) {
            size_t end = i + 1;
            while (end < lines_.size() && lines_[end].kind != Kind::Section &&
                   lines_[end].kind != Kind::BadSection) {
                ++end;
            }
            // end is one past the section's last line: headers at 0 and 3 give Range{0, 3}.
            return Range{i, end};
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
    const auto range = findSection(section);
    if (!range) {
        return std::nullopt;
    }
    const std::string_view wanted = trimBlanks(key);
    // The first matching key in the section wins; later duplicates are never read here.
    for (size_t i = range->header + 1; i < range->end; ++i) {
        if (lines_[i].kind == Kind::KeyValue && equalsNoCase(lines_[i].name, wanted)) {
            return readValue(lines_[i]);
        }
    }
    return std::nullopt;
}

// Only the first section of that name is read. Its keys come in file order, with duplicates
// included.
std::vector<Entry> IniDocument::section(std::string_view name) const {
    std::vector<Entry> out;
    if (const auto range = findSection(name)) {
        for (size_t i = range->header + 1; i < range->end; ++i) {
            if (lines_[i].kind == Kind::KeyValue) {
                out.emplace_back(lines_[i].name, readValue(lines_[i]));
            }
        }
    }
    return out;
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> out;
    for (const Line& line : lines_) {
        if (line.kind != Kind::Section) {
            continue;
        }
        // A name is kept in the spelling of its first appearance. Later headers that equalsNoCase
        // matches are dropped.
        bool seen = false;
        for (const std::string& name : out) {
            seen = seen || equalsNoCase(name, line.name);
        }
        if (!seen) {
            out.push_back(line.name);
        }
    }
    return out;
}

IniDocument::Line IniDocument::makeLine(std::string text) const {
    return classify(std::move(text), eol_);
}

// Gives an unterminated last line the document's ending, so a line appended after it does not run
// onto it.
void IniDocument::terminateLastLine() {
    if (!lines_.empty() && lines_.back().eol.empty()) {
        lines_.back().eol = eol_;
    }
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view keyName = trimBlanks(key);
    const auto range = findSection(section);
    if (!range) {
        terminateLastLine();
        // A blank separator is added before the new header unless the document is empty or already
        // ends in a blank line. removeSection takes that blank line away again.
        if (!lines_.empty() && lines_.back().kind != Kind::Blank) {
            lines_.push_back(makeLine(""));
        }
        std::string header(1, '[');
        header.append(trimBlanks(section));
        header.push_back(']');
        lines_.push_back(makeLine(std::move(header)));
        lines_.push_back(makeLine(std::string(keyName) + "=" + std::string(value)));
        return true;
    }
    for (size_t i = range->header + 1; i < range->end; ++i) {
        Line& line = lines_[i];
        if (line.kind == Kind::KeyValue && equalsNoCase(line.name, keyName)) {
            // The key keeps its spelling and layout up to the value; only the value changes.
            size_t keep = line.valueAt;
            while (keep < line.text.size() && (line.text[keep] == ' ' || line.text[keep] == '\t')) {
                ++keep;
            }
            std::string text = line.text.substr(0, keep) + std::string(value);
            // Returns false when the value is unchanged, so a caller can skip writing the file.
            if (text == line.text) {
                return false;
            }
            line.text = std::move(text);
            return true;
        }
    }
    // A new key goes after the section's last line that is not blank.
    size_t at = range->end;
    // Example: with lines "[S]", "a=1", "", "[T]", the range is {0, 3}. at moves from 3 to 2, so
    // the new key lands after "a=1" and the blank line stays before [T].
    while (at > range->header + 1 && lines_[at - 1].kind == Kind::Blank) {
        --at;
    }
    // Inserting at the very end would follow a possibly unterminated last line, so that line gets
    // its ending first.
    if (at == lines_.size()) {
        terminateLastLine();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  makeLine(std::string(keyName) + "=" + std::string(value)));
    return true;
}

bool IniDocument::removeKey(std::string_view section, std::string_view key) {
    const auto range = findSection(section);
    if (!range) {
        return false;
    }
    // Every copy of the key in the section goes, so a later duplicate cannot surface
    // as the value of a deleted key.
    const std::string_view keyName = trimBlanks(key);
    bool changed = false;
    size_t end = range->end;
    // i is not advanced after an erase, because the next line has shifted into place i. end
    // shrinks so the scan stays within the section.
    for (size_t i = range->header + 1; i < end;) {
        if (lines_[i].kind == Kind::KeyValue && equalsNoCase(lines_[i].name, keyName)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
            changed = true;
        } else {
            ++i;
        }
    }
    return changed;
}

bool IniDocument::removeSection(std::string_view section) {
    // Every section of that name goes, so a later duplicate cannot surface.
    bool changed = false;
    // findSection is run afresh on each pass because erasing shifts the indices. The loop ends
    // when no section of that name is left.
    while (const auto range = findSection(section)) {
        size_t from = range->header;
        // The last section takes the blank lines before it along, as set() puts one
        // there when it appends a section: adding and removing a section gives the
        // file back as it was.
        if (range->end == lines_.size()) {
            // Only a section that runs to the end of the document takes its preceding blank lines
            // along; a middle section leaves them.
            while (from > 0 && lines_[from - 1].kind == Kind::Blank) {
                --from;
            }
        }
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from),
                     lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
        changed = true;
    }
    return changed;
}

}  // namespace qv::ini
