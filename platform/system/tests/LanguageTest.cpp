/*
 * Table-driven tests for turning a locale name into a language id and a country code, and for
 * choosing the locale from LC_ALL, LC_MESSAGES and LANG in that order. Each table row is one
 * expectation, reported with the input that failed.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/system/Language.h"

namespace {

using qv::sys::LanguageId;

TEST(Language, FromLocaleName) {
    struct Case {
        const char* locale;
        LanguageId expected;
        const char* country;
    };
    // Case is ignored, '-' is accepted as separator, and codeset and @modifier are dropped; only
    // the two-letter language "fr" counts as French, with "CA" making it FrenchCanadian;
    // everything else is English, and a name without a country gives "".
    const Case cases[] = {
        {"fr_CA.UTF-8", qv::sys::FrenchCanadian, "CA"},
        {"fr_ca", qv::sys::FrenchCanadian, "CA"},
        {"fr-CA", qv::sys::FrenchCanadian, "CA"},
        {"fr_FR", qv::sys::French, "FR"},
        {"fr", qv::sys::French, ""},
        {"fr_BE@euro", qv::sys::French, "BE"},
        {"FR_ch.ISO-8859-1", qv::sys::French, "CH"},
        {"de_DE", qv::sys::English, "DE"},
        {"en_CA.UTF-8", qv::sys::English, "CA"},
        {"fra_CA", qv::sys::English, "CA"},  // not the language "fr"
        {"C", qv::sys::English, ""},
        {"C.UTF-8", qv::sys::English, ""},
        {"POSIX", qv::sys::English, ""},
        {"", qv::sys::English, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::sys::languageFromLocale(c.locale), c.expected) << c.locale;
        EXPECT_EQ(qv::sys::countryFromLocale(c.locale), c.country) << c.locale;
    }
}

TEST(Language, FromEnvironmentTakesTheFirstSetAndNotEmpty) {
    struct Case {
        const char* lcAll;  // nullptr: unset
        const char* lcMessages;
        const char* lang;
        LanguageId expected;
    };
    // The first variable that is set and not empty decides: "" is skipped like an unset one, but
    // "C" decides for English although later variables name French.
    const Case cases[] = {
        {"fr_CA.UTF-8", "de_DE", "fr_FR", qv::sys::FrenchCanadian},
        {"", "fr_FR.UTF-8", "fr_CA", qv::sys::French},
        {nullptr, nullptr, "fr_CA", qv::sys::FrenchCanadian},
        {nullptr, "", "fr_BE", qv::sys::French},
        {"C", "fr_FR", "fr_FR", qv::sys::English},
        {nullptr, nullptr, nullptr, qv::sys::English},
    };
    qv::test::EnvironmentGuard guard;
    for (const Case& c : cases) {
        // Cleared in every case so that a nullptr entry really leaves the variable unset.
        qv::test::EnvironmentGuard::removeAnyCase({"LC_ALL", "LC_MESSAGES", "LANG"});
        const std::pair<const char*, const char*> vars[] = {
            {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        for (const auto& [name, value] : vars) {
            if (value) {
                setenv(name, value, 1);
            }
        }
        EXPECT_EQ(qv::sys::languageFromEnvironment(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    // A variable of another case is not a locale variable.
    qv::test::EnvironmentGuard::removeAnyCase({"LC_ALL", "LC_MESSAGES", "LANG"});
    // Locale variables are read by exact name, unlike getEnv, so a lowercase "lang" leaves the
    // default English.
    setenv("lang", "fr_CA", 1);
    EXPECT_EQ(qv::sys::languageFromEnvironment(), qv::sys::English);
}

}  // namespace
