// The string table: every id the program uses is present in the three languages,
// translations keep the accelerators and placeholders the callers rely on, and
// the language choice and its fallbacks hold.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Client/resources/StringData.h"
#include "Client/resources/StringTable.h"

namespace qv::res {
namespace {

// Language numbers as the table and the tests pass them.
constexpr int kEnglish = 1033;
constexpr int kFrench = 1036;
constexpr int kFrenchCanadian = 3084;

// The ids the program uses, with the English text where it is fixed (empty where
// the wording is ours to choose: support lines, legal notice, web-site sentences).
// The table may hold no other rows.
struct UsedId {
    int id;
    // Text that loadString must return exactly in English; an empty one skips that comparison, but
    // the id must still have text.
    const char* english;
};

// Built on the first call and kept for the rest of the process.
const std::vector<UsedId>& usedIds() {
    static const std::vector<UsedId> ids = {
        // Tray menu.
        {129, "Settings"},
        {180, "Help Topics"},
        {103, "About "},
        {123, "E&xit"},
        // Start-up, spool folder, set-up program.
        {184,
         "Unable to detect ICA Client installed on the machine and Quorvex RDP components are not "
         "installed."},
        {197,
         "Unable to access local spool location as defined in the Default Spool Path field. No print job "
         "will be received."},
        {198, "Unable to read file in local spool location. No print job will be received."},
        {199, "Unable to write file in local spool location. No print job will be received."},
        {157, "Unable to find the % file"},
        {159, "Unable to read values in registry"},
        {195, "This modification will take effect the next time Quorvex Client is launched."},
        {196, "Unable to start the process"},
        {204, "Unable to create a new object instance"},
        // Printing and Acrobat.
        {188, "Please check the document(s) you wish to print"},
        {189,
         "You have selected to print multiple print jobs at the same time with the Display Print Dialog "
         "option enabled."},
        {190, "The Print Dialog will be suspended while these print jobs are printed."},
        {191, "To set printer properties for each print job, you must print the documents one at a time."},
        {192, "Do you wish to print the selected document(s) without the display of Print Dialog?"},
        {166, "Unable to detect Acrobat Reader 4.05 or above"},
        // Previewer labels.
        {130, "Quorvex Preview"},
        {121, "&File"},
        {181, "Email"},
        {109, "&Print"},
        {122, "&Save"},
        {193, "&Delete currently viewed document"},
        {110, "View"},
        {133, "Zoom &In"},
        {134, "Zoom &Out"},
        {194, "&Always On Top"},
        {126, "&Help"},
        {128, "About &Quorvex"},
        {226, "Provide Feedback"},
        {135, "Print checked document(s)"},
        {136, "Email checked document(s)"},
        {137, "Save currently viewed document"},
        {138, "Zoom in the document"},
        {139, "Zoom out the document"},
        {228, ""},
        {141, "Close Quorvex Previewer without printing"},
        // Email and save.
        {187, "Please check the document(s) you wish to send as email attachment(s)"},
        {186, "Unable to send this document as an email attachment."},
        {185, "Please check your email client and relaunch Quorvex.exe."},
        {201, "Although multiple documents are selected, only the highlighted one will be saved."},
        // Options dialog.
        {105, "General"},
        {106, "Advanced"},
        {217, "Bandwidth Throttling"},
        {179, "Default Settings"},
        {107, "Use Quorvex Application"},
        {101, "Use Acrobat(R) Application"},
        {108, "Acrobat(R) Reader 4.05 or above is not installed"},
        {111, "No Preview"},
        {113, "Preview with Quorvex"},
        {102, "Preview with Acrobat(R) Reader"},
        {112, "Display Print Dialog"},
        {114, "Multiple Document"},
        {213, "Use local help file"},
        {215, ""},
        {117, "Options"},
        {118, "Advanced Options"},
        {119, "Email Option"},
        {202, "Exit Option"},
        {209, "Enable Printer Properties"},
        {161, "Virtual Channel Spool Progress Bar"},
        {160, "Local Spool Path"},
        {218, "Enable Bandwidth Throttling Options"},
        {178, "Debug Tools"},
        {120, "Quorvex Client Progress Log"},
        {163, "ICA Virtual Channel Progress Log"},
        {162, "RDP Virtual Channel Progress Log"},
        {220, "Packet Latency (milliseconds)"},
        {223, "Packet Size (Bytes)"},
        {221, "(Valid range is %a to %b)"},
        {224, "(Valid range is %a to %b)"},
        {164,
         "Does not require Acrobat(R) Reader to be installed when viewing PDF files created by the "
         "Quorvex printer driver."},
        {165,
         "Requires Acrobat(R) Reader to be installed and uses Acrobat(R)'s printing mechanism to send the "
         "print job to the printer."},
        {167, "Sends the print job directly to the default printer without previewing it first."},
        {168, "Displays Windows(R) Print Dialog, allowing selection of printers and printer properties."},
        {169, "Allows users to preview, print, email, save, or cancel the print job."},
        {170, "Allows users to preview the print job and use all features available in Acrobat(R) Reader. "},
        {171, "Enable the Advanced tab in Settings menu."},
        {172, "Enable the Email option within Quorvex Previewer."},
        {173, "Display spool progress bar when transferring print job via virtual channel."},
        {174,
         "Change the local spool location on the client machine.  This value must be system root (i.e. "
         "C:\\) if ICA drive mapping is used."},
        {175, "Creates log file for Quorvex.exe (QVClient_##.log) the next time Quorvex Client is launched."},
        {176,
         "Creates log file for ICA virtual channel (VDQuorvexLogVC6.txt) the next time you logon to the "
         "Citrix server."},
        {177,
         "Creates log file for RDP virtual channel (quorvexRDPVCClient##.log) the next time you logon to "
         "the terminal server."},
        {203,
         "Enable the Exit option in right-click menu, allowing Quorvex Client to be terminated manually."},
        {210, "Process print job(s) based on selected printer properties of the Quorvex printer."},
        {211, "Resets all options to the default settings."},
        {212, "Are you sure?"},
        {214, "Uses documentation installed on your computer"},
        {216, ""},
        {219, "Enable Bandwidth Throttling options in the Settings menu."},
        {222,
         "Specifies the latency (in milliseconds) of data packets received. Contact your Administrator "
         "before modifying this setting."},
        {225,
         "Specify the maximum size (in Bytes) of data packets received. Please contact your Administrator "
         "before modifying this setting."},
        {227, ""},
        // About box.
        {104, "Version "},
        {115, "For Linux desktops and thin clients"},
        {152, ""},
        {149, ""},
        {150, "Website: "},
        {151, ""},
        {153, "&System Info..."},
        {183, "System information is unavailable at this time"},
        // Our own: the previewer cannot show a document.
        {240, "Unable to display the % document."},
        {241, "The file is damaged or is not a PDF document."},
        {242, "The document is protected."},
        {243, "The file cannot be read."},
        // Our own: the help window's tools.
        {400, "&Contents"},
        {401, "Back"},
        {402, "Forward"},
        {403, "Search the guide"},
    };
    return ids;
}

// Each used id must be present and give non-empty text in every language. Because lookupString
// falls back to English, this test alone does not show that a translation exists; the next test
// checks the columns themselves.
TEST(StringTable, EveryUsedIdHasItsTextInAllThreeLanguages) {
    for (const UsedId& used : usedIds()) {
        SCOPED_TRACE("id " + std::to_string(used.id));
        EXPECT_TRUE(hasString(used.id));
        if (*used.english != '\0') {
            EXPECT_EQ(loadString(used.id, kEnglish), used.english);
        }
        for (int language : {kEnglish, kFrench, kFrenchCanadian}) {
            EXPECT_FALSE(loadString(used.id, language).empty()) << "language " << language;
        }
    }
}

// Every row must be a used id and carry non-null, non-empty text in all three columns, so no
// language in the real table depends on the fallback.
TEST(StringTable, TableHoldsEveryRowInAllThreeLanguagesAndNothingUnused) {
    std::set<int> used;
    for (const UsedId& u : usedIds()) {
        used.insert(u.id);
    }
    for (const StringEntry& row : stringEntries()) {
        SCOPED_TRACE("id " + std::to_string(row.id));
        // A row whose id the program does not use fails here, which keeps the table and usedIds in
        // step.
        EXPECT_TRUE(used.count(row.id) == 1) << "a row that no part of the program uses";
        for (const char* text : {row.english, row.french, row.frenchCanadian}) {
            // ASSERT stops this row before the dereference below when a column is null.
            ASSERT_NE(text, nullptr);
            EXPECT_NE(*text, '\0');
        }
    }
}

// Counts occurrences without overlap, because the search resumes after each match: count("%%",
// "%") is 2, and count("aaa", "aa") is 1.
int count(std::string_view text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// What a caller fills in or a menu turns into an accelerator must survive the
// translation: a lost "%" leaves the file name out of a message, a second "&"
// gives a menu entry two accelerators.
TEST(StringTable, TranslationsKeepPlaceholdersAcceleratorsAndLineBreaks) {
    for (const StringEntry& row : stringEntries()) {
        for (const char* translation : {row.french, row.frenchCanadian}) {
            SCOPED_TRACE("id " + std::to_string(row.id) + ": " + translation);
            std::string_view english = row.english;
            std::string_view text = translation;
            // "%a" and "%b" are counted separately, so swapping one for the other fails even
            // though the total of "%" stays the same.
            EXPECT_EQ(count(text, "%a"), count(english, "%a"));
            EXPECT_EQ(count(text, "%b"), count(english, "%b"));
            // The total of "%" also catches a lost or added bare "%", such as the file-name
            // placeholder in ids 157 and 240.
            EXPECT_EQ(count(text, "%"), count(english, "%"));
            EXPECT_EQ(count(text, "&"), count(english, "&"));
            // A translation must keep the same number of line breaks as the English text.
            EXPECT_EQ(count(text, "\n"), count(english, "\n"));
            // Safe only because the previous test already requires every text to be non-empty.
            EXPECT_NE(text.back(), '&') << "an accelerator needs a letter after it";
        }
    }
}

TEST(StringTable, LocalizedTextsThatUsersSee) {
    struct Case {
        int id;
        int language;
        const char* text;
    };
    // The same id can differ between French and French-Canadian, as 184 and 193 do, so swapped
    // columns fail here.
    const Case cases[] = {
        {121, kFrench, "&Fichier"},
        {122, kFrenchCanadian, "&Sauvegarde"},
        {153, kFrench, "Infos &Système"},
        {181, kFrenchCanadian, "Courriel"},
        {184, kFrench,
         "Impossible de détecter le Client ICA installé sur la machine et les composantes RDP d'Quorvex "
         "ne sont pas installées."},
        {184, kFrenchCanadian,
         "Impossible de trouver le client Citrix et le client RDP n'est pas autorisé, veuillez installer "
         "le client Citrix"},
        // The menu strips the period; the tooltip keeps it.
        {193, kFrenchCanadian, "Su&pprimer le document affiché."},
        {193, kFrench, "&Supprimer le document affiché"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadString(c.id, c.language), c.text) << "id " << c.id << " language " << c.language;
    }
}

// The entries of one menu (and the menu bar) must not share an accelerator letter.
TEST(StringTable, MenuAcceleratorsAreDistinctInEveryLanguage) {
    // Gives the lower-cased letter after the first '&'. It gives '\0' when there is no '&' or the
    // '&' ends the text; e.g. "E&xit" gives 'x'.
    auto accelerator = [](const std::string& text) -> char {
        std::size_t at = text.find('&');
        if (at == std::string::npos || at + 1 >= text.size()) {
            return '\0';
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 1])));
    };
    // 181 and 110 get an "&" put in front of their first letter by the menu.
    auto menuText = [](int id, int language) {
        std::string text = loadString(id, language);
        // Copies that prefix, so these two ids take part in the check with their first letter as
        // accelerator.
        return (id == 181 || id == 110) ? "&" + text : text;
    };
    // Each inner list is one group whose accelerators must differ; the same id may appear in more
    // than one group, as 109 and 126 do.
    const std::vector<std::vector<int>> menus = {
        {121, 110, 126},            // menu bar
        {181, 109, 122, 123, 193},  // File
        {133, 134, 194},            // View
        {128, 226, 180},            // Help
        {109, 126},                 // options dialog, General tab groups
    };
    // Every language is checked, since each translation picks its own letters.
    for (int language : {kEnglish, kFrench, kFrenchCanadian}) {
        for (const auto& menu : menus) {
            std::set<std::string> seen;
            for (int id : menu) {
                std::string text = menuText(id, language);
                char key = accelerator(text);
                // Entries without an accelerator cannot clash, so they are skipped.
                if (key == '\0') {
                    continue;
                }
                // Multi-byte letters compare by their first byte, which is enough here.
                EXPECT_TRUE(seen.insert(std::string(1, key)).second)
                    << "language " << language << ": \"" << text << "\" repeats accelerator '" << key << "'";
            }
        }
    }
}

TEST(StringTable, LanguageFallbackAndUnknownIds) {
    // Id 10 has a null French column and an empty French-Canadian one, and both must fall back to
    // English.
    const StringEntry rows[] = {
        {10, "Only English", nullptr, ""},
        {20, "Both", "Les deux", "Les deux (Québec)"},
    };
    struct Case {
        int id;
        int language;
        const char* text;
    };
    // Ids 15 and 30 sit between the rows and after them, so they give "". Languages 1031 and 0 are
    // none of the three, so they get the English text.
    const Case cases[] = {
        {10, kFrench, "Only English"},
        {10, kFrenchCanadian, "Only English"},
        {20, kFrench, "Les deux"},
        {20, kFrenchCanadian, "Les deux (Québec)"},
        {20, 1031, "Both"},  // German gets English
        {20, 0, "Both"},
        {15, kEnglish, ""},
        {30, kFrench, ""},
        {-1, kEnglish, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookupString(rows, c.id, c.language), c.text)
            << "id " << c.id << " language " << c.language;
    }
    // The real table holds neither 999 nor 100, so loadString returns "" after its report.
    EXPECT_EQ(loadString(999, kEnglish), "");
    EXPECT_EQ(loadString(100, kFrench), "");
    EXPECT_FALSE(hasString(999));
    // Zero is not an id in the table, so hasString is false for it.
    EXPECT_FALSE(hasString(0));
}

// Without a language argument the table follows the locale of the environment.
// Each test runs in its own process, so setting the variables here stays here.
TEST(StringTable, LanguageOfTheEnvironment) {
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* file;
    };
    // The expected texts say that a set LC_ALL decides over LANG, that an empty LC_ALL leaves the
    // choice to LANG, and that fr_BE still yields French. Id 121 reads the same in both French
    // columns.
    const Case cases[] = {
        {"fr_FR.UTF-8", "en_US.UTF-8", "&Fichier"},
        {"fr_CA.UTF-8", "C", "&Fichier"},
        {"de_DE.UTF-8", "fr_FR.UTF-8", "&File"},
        {"", "fr_BE.UTF-8", "&Fichier"},
        {"", "C", "&File"},
    };
    // LC_MESSAGES is cleared so that only the two variables set below can decide the language.
    unsetenv("LC_MESSAGES");
    // setenv with overwrite 1 replaces the previous case's values, so each case sees only its own
    // pair.
    for (const Case& c : cases) {
        setenv("LC_ALL", c.lcAll, 1);
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(loadString(121), c.file) << "LC_ALL=" << c.lcAll << " LANG=" << c.lang;
    }
    // Id 122 differs between the two French columns, so it tells fr_CA from fr_FR where 121
    // cannot.
    setenv("LC_ALL", "fr_CA.UTF-8", 1);
    EXPECT_EQ(loadString(122), "&Sauvegarde");
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(loadString(122), "En&registrer");
}

}  // namespace
}  // namespace qv::res
