// Fuzz target for the profile-file parser: any text is parsed, every section and key
// looked up, a value set and a key and a section removed; the document's text
// after an unchanged parse is the input itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini/IniDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qv::ini::IniDocument doc = qv::ini::IniDocument::parse(text);
    if (doc.text() != text)
        std::abort();  // comments, order and line ends are kept
    (void)doc.malformedLines();
    for (const std::string& name : doc.sectionNames()) {
        for (const auto& [key, value] : doc.section(name))
            (void)doc.value(name, key);
    }
    const std::string section = size > 0 ? std::string(text.substr(0, size % 13)) : "s";
    doc.set(section, "dmCopies", "99999999999999999999");
    doc.removeKey(section, "dmCopies");
    doc.removeSection(section);
    (void)qv::ini::IniDocument::parse(doc.text());
    return 0;
}
