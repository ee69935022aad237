/*
 * Serves the user-visible texts from the string rows. A binary search finds the row for an id, and
 * the language picks the French or French-Canadian column, falling back to English when that
 * column has no text. loadString reports ids that give no text, and its one-argument form takes
 * the language from the environment. hasString answers the same question without reporting.
 */
#include "Client/resources/StringTable.h"

#include <algorithm>

#include "Client/resources/StringData.h"
#include "platform/diag/Diag.h"
#include "platform/system/Language.h"

namespace qv::res {

namespace {

// Binary search that relies on ascending ids, as stringEntries promises; an id between rows, such
// as 15 between 10 and 20, gives null.
const StringEntry* findEntry(std::span<const StringEntry> rows, int id) {
    auto it = std::lower_bound(rows.begin(), rows.end(), id,
                               [](const StringEntry& row, int wanted) { return row.id < wanted; });
    if (it == rows.end() || it->id != id) {
        return nullptr;
    }
    return &*it;
}

bool present(const char* text) {
    return text != nullptr && *text != '\0';
}

}  // namespace

std::string lookupString(std::span<const StringEntry> rows, int id, int language) {
    const StringEntry* row = findEntry(rows, id);
    // A row without English text counts as absent, so a translation alone never makes an id
    // visible.
    if (row == nullptr || !present(row->english)) {
        return {};
    }
    const char* text = nullptr;
    if (language == qv::sys::French) {
        text = row->french;
    } else if (language == qv::sys::FrenchCanadian) {
        text = row->frenchCanadian;
    }
    return present(text) ? std::string(text) : std::string(row->english);
}

std::string loadString(int id, int language) {
    std::string text = lookupString(stringEntries(), id, language);
    // Empty only when the id has no row or no English text, since a found row always yields its
    // English at least.
    if (text.empty()) {
        qv::diag::report("StringTable: no text with id " + std::to_string(id));
    }
    return text;
}

std::string loadString(int id) {
    return loadString(id, qv::sys::languageFromEnvironment());
}

bool hasString(int id) {
    const StringEntry* row = findEntry(stringEntries(), id);
    return row != nullptr && present(row->english);
}

}  // namespace qv::res
