#pragma once
// The text of one profile file as lines, with the lookups and edits of the profile
// functions. Every line keeps its own text and line ending, so a rewrite changes
// only the lines an edit touches.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/IniFile.h"

#include "platform/text/AsciiCase.h"

namespace qv::ini {

class IniDocument {
  public:
    enum class Kind { Blank, Comment, Section, BadSection, KeyValue, Other };
    struct Line {
        std::string text;  // without its line ending
        std::string eol;   // "\r\n", "\n" or "" for a last line without one
        Kind kind = Kind::Other;
        std::string name;    // section name or key, trimmed
        size_t valueAt = 0;  // KeyValue: index just after the "="
    };

    static IniDocument parse(std::string_view content);
    std::string text() const;

    // Lines a reader skips: section headers without their closing "]".
    std::vector<size_t> malformedLines() const;

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::vector<Entry> section(std::string_view section) const;
    std::vector<std::string> sectionNames() const;

    // Each returns true when the text changed.
    bool set(std::string_view section, std::string_view key, std::string_view value);
    bool removeKey(std::string_view section, std::string_view key);
    bool removeSection(std::string_view section);

    const std::vector<Line>& lines() const { return lines_; }

  private:
    struct Range {
        size_t header;
        size_t end;  // one past the section's last line
    };
    std::optional<Range> findSection(std::string_view name, size_t from = 0) const;
    Line makeLine(std::string text) const;
    void terminateLastLine();

    bool bom_ = false;
    std::string eol_ = "\r\n";  // the ending new lines get: the file's own, CRLF for a new file
    std::vector<Line> lines_;
};

// Trims blanks (spaces and tabs) at both ends.
std::string_view trimBlanks(std::string_view text);
using text::equalsNoCase;

}  // namespace qv::ini
