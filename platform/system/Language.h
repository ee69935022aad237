#pragma once
// The user-interface language, from LC_ALL / LC_MESSAGES / LANG (the first one
// set and not empty): fr_CA gives 3084, any other fr gives 1036, anything else 1033.
#include <string_view>

namespace qv::sys {

enum LanguageId : int { English = 1033, French = 1036, FrenchCanadian = 3084 };

LanguageId languageFromLocale(std::string_view localeName);
LanguageId languageFromEnvironment();

}  // namespace qv::sys
