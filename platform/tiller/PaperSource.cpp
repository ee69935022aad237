/*
 * Matches Windows paper bins against a printer's paper sources and reshapes media options for
 * CUPS. sourceForBin takes printer-numbered bins by index and resolves the others through the
 * table of bin meanings. For those it tries exact keywords first, then words found in source
 * keywords, then words in the driver's names for each source. mediaDimensions asks the CUPS PWG
 * media table for a size. withMediaCol uses it to fold media and media-source into one media-col
 * collection, and smallestMediaHolding uses it to pick the smallest-area printer paper that fits a
 * page.
 */
#include "platform/tiller/PaperSource.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace qv::tiller {

namespace {

// What a Windows bin means: keywords that name exactly that source, in order of
// preference, then words that, found in a source keyword or in what the driver calls
// the source (in any of the languages its description is translated into), say the same.
struct BinMeaning {
    int bin;
    // Checked in order against whole keywords, so earlier entries win when a printer lists
    // several.
    std::vector<const char*> exact;
    // Matched in order as whole words against the output of wordsOf. They are written in lower
    // case because wordsOf lowercases ASCII letters.
    std::vector<const char*> words;
};

// Shared word lists: bin 6 combines the manual and envelope words, and bins 7 and 15 share the
// auto words.
#define QV_MANUAL_WORDS                                                                                    \
    "manual", "man", "bypass", "mp", "multipurpose", "multi", "manuel", "manuelle", "manuell", "manuale",  \
        "handinvoer", "multifonction", "mehrzweck", "universalzufuhr", "multiuso"
#define QV_ENVELOPE_WORDS                                                                                  \
    "envelope", "envelopes", "env", "enveloppe", "enveloppes", "umschlag", "umschläge", "briefumschlag", \
        "umschlagzufuhr", "sobre", "sobres", "busta", "buste", "envelop", "enveloppen"
#define QV_AUTO_WORDS "auto", "automatic", "automatique", "automatisch", "automático", "automatico", "automatica"

// A function-local static, built once on the first call and returned by every call. Bins 9, 10, 12
// and 13 have no row, so sourceForBin finds nothing for them when the printer lists sources.
const std::vector<BinMeaning>& meanings() {
    static const std::vector<BinMeaning> table = {
        {1,
         {"top", "tray-1", "upper"},
         {"top", "upper", "supérieur", "superieur", "haut", "oben", "obere", "oberes", "oberer", "superior",
          "superiore", "bovenste"}},
        {2,
         {"bottom", "tray-2", "lower"},
         {"bottom", "lower", "inférieur", "inferieur", "bas", "unten", "untere", "unteres", "unterer", "inferior",
          "inferiore", "onderste"}},
        {3, {"middle"}, {"middle", "milieu", "mitte", "mittlere", "mittleres", "medio", "centrale", "middelste"}},
        {4, {"manual", "by-pass-tray", "multi-tray", "multipurpose-tray"}, {QV_MANUAL_WORDS}},
        {5, {"envelope"}, {QV_ENVELOPE_WORDS}},
        {6, {"manual", "by-pass-tray", "multi-tray", "envelope"}, {QV_MANUAL_WORDS, QV_ENVELOPE_WORDS}},
        {7, {"auto"}, {QV_AUTO_WORDS}},
        {8, {"tractor"}, {"tractor", "traktor", "tracteur"}},
        {11, {"large-capacity"}, {"lcc", "hci", "capacity", "capacité", "capacidad", "capacità", "großraumkassette"}},
        {14, {"main", "cassette"}, {"cassette", "kassette"}},
        {15, {"auto"}, {QV_AUTO_WORDS}},
    };
    return table;
}

#undef QV_MANUAL_WORDS
#undef QV_ENVELOPE_WORDS
#undef QV_AUTO_WORDS

// The words of a keyword or a name, in lower case (ASCII letters; other UTF-8 letters
// stay as they are).
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    // Every ASCII byte that is not a letter or digit ends a word. Bytes from 0x80 up stay in the
    // word, so UTF-8 letters such as ä never split it. Example: "Lower Cassette" gives {"lower",
    // "cassette"} and "tray-2" gives {"tray", "2"}.
    for (char ch : text) {
        // Cast to unsigned char so that isalnum and tolower receive a value in their defined
        // range.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80 && !std::isalnum(c)) {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

// A whole-word test: "mp" matches "mp-tray" but not "mpf", and "bas" does not match "basic".
bool hasWord(const std::string& text, const char* wanted) {
    const std::vector<std::string> words = wordsOf(text);
    return std::find(words.begin(), words.end(), wanted) != words.end();
}

std::string hundredthsToText(int value) {
    return std::to_string(value);
}

}  // namespace

// Wraps plain keywords as sources without names, so only the keyword tests of the other overload
// apply.
std::string sourceForBin(int bin, const std::vector<std::string>& printerSources) {
    std::vector<PaperSource> sources;
    for (const auto& keyword : printerSources)
        sources.push_back({keyword, {}});
    return sourceForBin(bin, sources);
}

std::string sourceForBin(int bin, const std::vector<PaperSource>& printerSources) {
    std::vector<std::string> keywords;
    for (const auto& source : printerSources)
        keywords.push_back(source.keyword);
    // Printer-numbered bins are taken by position in the list, with no meaning matching.
    if (bin >= kFirstPrinterBin)
        return binToMediaSource(bin, keywords);
    // With no list from the printer, the fixed keyword is returned unchecked, for example "top"
    // for bin 1.
    if (printerSources.empty())
        return binToMediaSource(bin);
    auto meaning = std::find_if(meanings().begin(), meanings().end(),
                                [&](const BinMeaning& m) { return m.bin == bin; });
    // A bin with no meaning gives the empty string.
    if (meaning == meanings().end())
        return {};
    // Exact keywords come first: for bin 2 with sources {"tray-1", "tray-2"} the result is
    // "tray-2".
    for (const char* keyword : meaning->exact) {
        if (std::find(keywords.begin(), keywords.end(), keyword) != keywords.end())
            return keyword;
    }
    // The outer loop runs over the meaning's words, so word preference outranks the printer's
    // order. For bin 4 with {"mp-tray", "manual-feed"}, "manual" is tried before "mp" and picks
    // "manual-feed".
    for (const char* wanted : meaning->words) {
        for (const std::string& keyword : keywords) {
            if (hasWord(keyword, wanted))
                return keyword;
        }
    }
    // Keywords made from a driver's own tray names ("tray-3", "velvet") often say nothing
    // of the tray; what the driver calls it does ("Lower Cassette", "Manual Sheet Guide").
    for (const char* wanted : meaning->words) {
        // Reached only when no keyword matched. The first source whose name holds a wanted word
        // gives its keyword, for example bin 2 with a source "tray-3" named "Lower Cassette".
        for (const PaperSource& source : printerSources) {
            for (const std::string& name : source.names) {
                if (hasWord(name, wanted))
                    return source.keyword;
            }
        }
    }
    return {};
}

// On failure, width and length are left as they were. The dimensions come from the CUPS PWG media
// table in hundredths of a millimetre.
bool mediaDimensions(const std::string& media, int& width, int& length) {
    pwg_media_t* pwg = pwgMediaForPWG(media.c_str());
    if (!pwg || pwg->width <= 0 || pwg->length <= 0)
        return false;
    width = pwg->width;
    length = pwg->length;
    return true;
}

JobOptions withMediaCol(const JobOptions& options) {
    auto find = [&](const char* name) {
        return std::find_if(options.begin(), options.end(), [&](const JobOption& o) { return o.first == name; });
    };
    // Only the first media option and the first media-source option are considered.
    auto media = find("media");
    auto source = find("media-source");
    const bool hasSource = source != options.end() && !source->second.empty();
    // A collection is built only for a non-empty media-source or a custom_ media name; otherwise
    // the options are returned unchanged.
    const bool custom = media != options.end() && media->second.rfind("custom_", 0) == 0;
    if (!hasSource && !custom)
        return options;
    std::string collection;
    int width = 0, length = 0;
    // Example: media iso_a4_210x297mm with media-source tray-2 gives
    // media-col={media-size={x-dimension=21000 y-dimension=29700} media-source=tray-2}, and the
    // separate media and media-source options are removed.
    const bool sized = media != options.end() && mediaDimensions(media->second, width, length);
    if (sized) {
        collection += "media-size={x-dimension=" + hundredthsToText(width) +
                      " y-dimension=" + hundredthsToText(length) + "}";
    }
    if (hasSource) {
        if (!collection.empty())
            collection += " ";
        collection += "media-source=" + source->second;
    }
    // A custom name without known dimensions and with no source leaves nothing to fold, so the
    // options stay as they were.
    if (collection.empty())
        return options;
    JobOptions out;
    for (const auto& option : options) {
        // media stays only when its size could not be read. Any earlier media-col is replaced, and
        // the new one is appended last.
        if (option.first == "media-source" || (sized && option.first == "media") || option.first == "media-col")
            continue;
        out.push_back(option);
    }
    out.emplace_back("media-col", "{" + collection + "}");
    return out;
}

std::string smallestMediaHolding(int width, int length, const std::vector<std::string>& printerMedia) {
    std::string best;
    // Starts at the largest value, so the first paper that holds the page becomes the best so far.
    long long bestArea = std::numeric_limits<long long>::max();
    for (const std::string& media : printerMedia) {
        // Custom ranges and borderless variants are skipped, so only fixed sheet sizes are chosen.
        if (media.rfind("custom_min_", 0) == 0 || media.rfind("custom_max_", 0) == 0 ||
            media.find("fullbleed") != std::string::npos || media.find("borderless") != std::string::npos) {
            continue;
        }
        int w = 0, l = 0;
        if (!mediaDimensions(media, w, l))
            continue;
        // The page may fit in either orientation. For a 21000 by 29700 page, letter (21590 by
        // 27940) fails both ways while A4 holds it.
        const bool holds = (w >= width && l >= length) || (l >= width && w >= length);
        const long long area = static_cast<long long>(w) * l;
        // Strict less-than keeps the first listed paper among equal areas. If no paper holds the
        // page, the result is the empty string.
        if (holds && area < bestArea) {
            best = media;
            bestArea = area;
        }
    }
    return best;
}

}  // namespace qv::tiller
