/*
 * Works out the interface language and the country from locale names of the form
 * language[_territory][.codeset][@modifier], taking the locale from the first non-empty of LC_ALL,
 * LC_MESSAGES and LANG.
 */
#include "platform/system/Language.h"

#include <cstdlib>

namespace qv::sys {
namespace {

// Only ASCII letters change, so the result does not depend on the current locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

LanguageId languageFromLocale(std::string_view localeName) {
    // language[_territory][.codeset][@modifier]; a "-" between language and
    // territory (fr-CA) is read the same way.
    const size_t end = localeName.find_first_of(".@");
    // "fr-CA.UTF-8@euro" gives head "fr-CA", language "fr" and territory "ca", hence
    // FrenchCanadian; "FR_fr" gives French.
    const std::string_view head = localeName.substr(0, end);
    const size_t split = head.find_first_of("_-");
    const std::string language = lower(head.substr(0, split));
    const std::string territory =
        split == std::string_view::npos ? std::string() : lower(head.substr(split + 1));
    if (language != "fr") {
        // Empty, "C", "POSIX" and every other language give English.
        return English;
    }
    return territory == "ca" ? FrenchCanadian : French;
}

std::string messagesLocale() {
    // The locale variables are matched in their exact case, as the C library does.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // std::getenv, not getEnv, so that a variable named "lang" does not count.
        const char* value = std::getenv(name);
        if (value && value[0] != '\0') {
            return value;
        }
    }
    return {};
}

std::string countryFromLocale(std::string_view localeName) {
    const std::string_view head = localeName.substr(0, localeName.find_first_of(".@"));
    const size_t split = head.find_first_of("_-");
    if (split == std::string_view::npos) {
        return {};
    }
    // "en_us.UTF-8" gives "US"; an empty territory ("fr_") gives "".
    std::string country(head.substr(split + 1));
    for (char& c : country) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return country;
}

LanguageId languageFromEnvironment() {
    return languageFromLocale(messagesLocale());
}

}  // namespace qv::sys
