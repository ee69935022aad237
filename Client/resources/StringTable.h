#pragma once
// The user-visible texts, addressed by number, in English (1033), French (1036)
// and French-Canadian (3084). The language comes from the locale.
#include <string>

namespace qv::res {

// The text of the id in the language; the English text when the language has
// none; "" for an id the table does not hold.
std::string loadString(int id, int language);

// loadString in the language of the environment (qv::sys::languageFromEnvironment()).
std::string loadString(int id);

// True when the table holds the id (in English at least).
bool hasString(int id);

}  // namespace qv::res
