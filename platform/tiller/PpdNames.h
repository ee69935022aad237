#pragma once
// What a printer's driver description calls its paper sources and paper sizes: the
// text of each InputSlot and PageSize choice and its translations ("*fr.InputSlot
// Tray2/Bac inférieur: ..."), as UTF-8. The print server names the same sources by
// keywords only ("tray-2", "velvet"), which often say nothing of what the tray is.
#include <string>
#include <utility>
#include <vector>

#include "platform/tiller/DevMode.h"

namespace qv::tiller {

class PpdNames {
  public:
    // Reads a description file; an empty set of names when it cannot be read.
    static PpdNames fromFile(const std::string& path);
    // The description the print server keeps for the printer; empty when it has none.
    static PpdNames forPrinter(const std::string& printer);

    bool empty() const { return slots_.empty() && sizes_.empty(); }

    // The printer's paper sources for its media-source keywords, each with the names
    // the description gives it (its own text first, then the translations). The
    // server lists the keywords in the order of the InputSlot choices; when the counts
    // differ a keyword is paired with the choice of the same spelling only.
    std::vector<PaperSource> sources(const std::vector<std::string>& keywords) const;

    // The name of a paper source keyword in a language ("fr_CA", "fr"; "" for the
    // description's own text): the translation for the language and country, else for
    // the language, else the description's own text; "" when it names no such source.
    std::string sourceLabel(const std::vector<std::string>& keywords, const std::string& keyword,
                            const std::string& language) const;
    // The same for a paper size given as a PWG media name, found by its PPD name or,
    // failing that, by its dimensions.
    std::string mediaLabel(const std::string& media, const std::string& language) const;

    // The user's language for these names, from LC_ALL, LC_MESSAGES or LANG ("fr_CA";
    // "" for C and POSIX).
    static std::string userLanguage();

  private:
    struct Choice {
        std::string name;  // the choice keyword ("Tray2")
        std::string text;  // its own text ("Lower Tray")
        std::vector<std::pair<std::string, std::string>> translations;  // language, text
        double width = 0, length = 0;                                  // PageSize in points
    };
    const Choice* slotFor(const std::vector<std::string>& keywords, const std::string& keyword) const;
    static std::string labelOf(const Choice& choice, const std::string& language);

    std::vector<Choice> slots_, sizes_;
};

}  // namespace qv::tiller
