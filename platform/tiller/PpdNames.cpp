/*
 * Reads a printer's PPD description twice: first through the CUPS PPD reader, for the InputSlot
 * and PageSize choices with their own texts and, for sizes, their dimensions in points; then line
 * by line, for the translated texts, which are attached to the choices of the same name. Every
 * text passes through asUtf8. slotFor pairs the print server's media-source keywords with
 * InputSlot choices. mediaLabel finds a PageSize choice by PWG name or by dimensions. labelOf then
 * picks the text for a language.
 */
#include "platform/tiller/PpdNames.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qv::tiller {

namespace {

// Checks only the shape of each sequence: a lead byte for one to four bytes (9 marks any other
// lead byte) and continuation bytes of the form 10xxxxxx; i + n must still index the string, so a
// sequence cut off at the end fails.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (n == 9 || i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n + 1;
    }
    return true;
}

// A description's text as UTF-8: "<E9>" hexadecimal runs decoded, and text that is not
// UTF-8 taken as ISO 8859-1 (the encoding most descriptions state for their own texts).
std::string asUtf8(const char* raw) {
    std::string text;
    for (const char* p = raw; p && *p; ++p) {
        if (*p == '<') {
            const char* end = std::strchr(p, '>');
            std::string bytes;
            // A run counts as hex only when a '>' follows with a non-zero, even count of hex
            // digits between; "<E9>" gives the byte 0xE9, while "<E9A>" or "<ZZ>" keep the '<' as
            // written and scanning resumes at the next character.
            bool hex = end != nullptr && (end - p - 1) % 2 == 0 && end - p > 1;
            for (const char* q = p + 1; hex && q < end; q += 2) {
                if (!std::isxdigit(static_cast<unsigned char>(q[0])) ||
                    !std::isxdigit(static_cast<unsigned char>(q[1]))) {
                    hex = false;
                } else {
                    bytes += static_cast<char>(std::stoi(std::string(q, 2), nullptr, 16));
                }
            }
            if (hex) {
                text += bytes;
                // p is left on the '>' so that the loop's ++p steps past the run.
                p = end;
                continue;
            }
        }
        text += *p;
    }
    // The choice holds for the whole text: one invalid sequence sends every byte of 0x80 or above
    // through the ISO 8859-1 conversion.
    if (validUtf8(text))
        return text;
    std::string latin;
    for (unsigned char c : text) {
        if (c < 0x80) {
            latin += static_cast<char>(c);
        } else {
            // Each byte becomes the two-byte UTF-8 form of the same code point: 0xE9 gives 0xC3
            // 0xA9.
            latin += static_cast<char>(0xC0 | (c >> 6));
            latin += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return latin;
}

// Letters and digits only, in lower case: "Tray1_Man" and "tray-1-man" spell the same.
std::string spelling(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
    }
    return out;
}

}  // namespace

PpdNames PpdNames::fromFile(const std::string& path) {
    PpdNames names;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    // A file the reader cannot open gives an empty set, and the translation pass is skipped as
    // well.
    if (!ppd)
        return names;
    auto choicesOf = [&](const char* keyword, std::vector<Choice>& into) {
        ppd_option_t* option = ppdFindOption(ppd, keyword);
        if (!option)
            return;
        for (int i = 0; i < option->num_choices; ++i) {
            Choice c;
            c.name = option->choices[i].choice;
            c.text = asUtf8(option->choices[i].text);
            // Only PageSize choices get dimensions, in points (A4 is about 595 by 842); InputSlot
            // choices keep 0.
            if (ppd_size_t* size = std::strcmp(keyword, "PageSize") == 0 ? ppdPageSize(ppd, c.name.c_str()) : nullptr) {
                c.width = size->width;
                c.length = size->length;
            }
            into.push_back(std::move(c));
        }
    };
    choicesOf("InputSlot", names.slots_);
    choicesOf("PageSize", names.sizes_);
    ppdClose(ppd);
#pragma GCC diagnostic pop
    // Translations ("*fr.InputSlot Tray2/Bac 2: ...") are read from the file itself: the
    // description reader keeps only those of the program's own language.
    std::ifstream in(path);
    // Each line is split as *language.Keyword choice/text: ...; "*fr.InputSlot Tray2/Bac 2: ..."
    // gives "fr", "InputSlot", "Tray2" and "Bac 2". Untranslated lines have no dot before the
    // first space and are skipped.
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 5 || line[0] != '*' || !std::isalpha(static_cast<unsigned char>(line[1])))
            continue;
        const auto dot = line.find('.');
        const auto space = line.find(' ');
        const auto slash = line.find('/', space);
        if (dot == std::string::npos || space == std::string::npos || slash == std::string::npos || dot > space)
            continue;
        const std::string keyword = line.substr(dot + 1, space - dot - 1);
        std::vector<Choice>* list =
            keyword == "InputSlot" ? &names.slots_ : keyword == "PageSize" ? &names.sizes_ : nullptr;
        const auto colon = line.find(':', slash);
        // Lines of other keywords and lines with an empty text (the colon right after the slash)
        // add nothing.
        if (!list || colon == std::string::npos || colon == slash + 1)
            continue;
        const std::string language = line.substr(1, dot - 1);
        const std::string choice = line.substr(space + 1, slash - space - 1);
        // A translation whose choice the reader did not find is dropped.
        for (Choice& c : *list) {
            if (c.name == choice)
                c.translations.emplace_back(language, asUtf8(line.substr(slash + 1, colon - slash - 1).c_str()));
        }
    }
    return names;
}

std::string PpdNames::userLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string language = value;
        // Codeset and modifier are cut off: "fr_CA.UTF-8@euro" gives "fr_CA".
        language = language.substr(0, language.find_first_of(".@"));
        // The first variable that is set decides, so LC_ALL=C gives "" even when LANG names a
        // language.
        return language == "C" || language == "POSIX" ? std::string() : language;
    }
    return {};
}

PpdNames PpdNames::forPrinter(const std::string& printer) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const char* file = cupsGetPPD2(CUPS_HTTP_DEFAULT, printer.c_str());
#pragma GCC diagnostic pop
    if (!file)
        return {};
    const std::string path = file;
    // cupsGetPPD2 hands back a temporary copy that the caller removes; it is read in full before
    // the unlink.
    PpdNames names = fromFile(path);
    ::unlink(path.c_str());
    return names;
}

const PpdNames::Choice* PpdNames::slotFor(const std::vector<std::string>& keywords, const std::string& keyword) const {
    auto at = std::find(keywords.begin(), keywords.end(), keyword);
    if (at == keywords.end())
        return nullptr;
    // Equal counts mean the keywords follow the InputSlot order, so position alone picks the
    // choice; otherwise only the same spelling matches, as "tray-2" and "Tray2" both give "tray2".
    if (keywords.size() == slots_.size())
        return &slots_[static_cast<std::size_t>(at - keywords.begin())];
    for (const Choice& c : slots_) {
        if (spelling(c.name) == spelling(keyword))
            return &c;
    }
    return nullptr;
}

std::vector<PaperSource> PpdNames::sources(const std::vector<std::string>& keywords) const {
    std::vector<PaperSource> out;
    for (const std::string& keyword : keywords) {
        // A keyword without a matching choice still yields a source, with no names.
        PaperSource source{keyword, {}};
        if (const Choice* c = slotFor(keywords, keyword)) {
            source.names.push_back(c->text);
            for (const auto& t : c->translations)
                source.names.push_back(t.second);
        }
        out.push_back(std::move(source));
    }
    return out;
}

std::string PpdNames::labelOf(const Choice& choice, const std::string& language) {
    if (!language.empty()) {
        // "fr_CA" tries "fr_CA" and then "fr", each compared without case; a language without '_'
        // is tried twice.
        const std::string base = language.substr(0, language.find('_'));
        for (const std::string& wanted : {language, base}) {
            for (const auto& [lang, text] : choice.translations) {
                if (strcasecmp(lang.c_str(), wanted.c_str()) == 0)
                    return text;
            }
        }
    }
    return choice.text.empty() ? choice.name : choice.text;
}

std::string PpdNames::sourceLabel(const std::vector<std::string>& keywords, const std::string& keyword,
                                  const std::string& language) const {
    const Choice* c = slotFor(keywords, keyword);
    return c ? labelOf(*c, language) : std::string();
}

std::string PpdNames::mediaLabel(const std::string& media, const std::string& language) const {
    pwg_media_t* pwg = pwgMediaForPWG(media.c_str());
    if (!pwg)
        return {};
    // pwg->ppd is the PPD size name that CUPS gives the PWG size.
    if (pwg->ppd) {
        for (const Choice& c : sizes_) {
            if (strcasecmp(c.name.c_str(), pwg->ppd) == 0)
                return labelOf(c, language);
        }
    }
    // A size the description names its own way: the plain choice of the same dimensions.
    const double width = pwg->width * 72.0 / 2540.0, length = pwg->length * 72.0 / 2540.0;
    // Hundredths of a millimetre become points, as 21000 gives 21000 * 72 / 2540 ≈ 595.28. A
    // choice matches within one point each way, unturned; the first match without '.' in its name
    // wins, else the first match.
    const Choice* best = nullptr;
    for (const Choice& c : sizes_) {
        if (std::fabs(c.width - width) > 1.0 || std::fabs(c.length - length) > 1.0)
            continue;
        if (!best || (best->name.find('.') != std::string::npos && c.name.find('.') == std::string::npos))
            best = &c;
    }
    return best ? labelOf(*best, language) : std::string();
}

}  // namespace qv::tiller
