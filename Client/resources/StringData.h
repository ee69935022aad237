#pragma once
// The rows of the string table and the lookup over them. The program reads texts
// through StringTable.h; this header is for the table itself and its tests.
#include <span>
#include <string>

namespace qv::res {

// One id in the three languages. A null or empty translation means the language
// has no text for the id, so the English text is shown instead.
struct StringEntry {
    int id;
    const char* english;
    const char* french;          // 1036
    const char* frenchCanadian;  // 3084
};

// The table, in ascending id order.
std::span<const StringEntry> stringEntries();

// The text of the id in the language from the given rows (ascending ids): the
// English text when the language has none or is not one of the three, "" for an
// id the rows do not hold.
std::string lookupString(std::span<const StringEntry> rows, int id, int language);

}  // namespace qv::res
