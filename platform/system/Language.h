#pragma once
// The user-interface language, from LC_ALL / LC_MESSAGES / LANG (the first one
// set and not empty): fr_CA gives 3084, any other fr gives 1036, anything else 1033.
#include <string>
#include <string_view>

namespace qv::sys {

enum LanguageId : int { English = 1033, French = 1036, FrenchCanadian = 3084 };

LanguageId languageFromLocale(std::string_view localeName);
LanguageId languageFromEnvironment();

// The value of the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty ("" when none).
std::string messagesLocale();

// The territory of a locale name in capitals: "fr_CA.UTF-8" gives "CA"; "" when it has none.
std::string countryFromLocale(std::string_view localeName);

}  // namespace qv::sys
