#include "platform/tiller/PaperSource.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qv::tiller {

namespace {

// What a Windows bin means: keywords that name exactly that source, in order of
// preference, then words that, found in a source keyword, say the same.
struct BinMeaning {
    int bin;
    std::vector<const char*> exact;
    std::vector<const char*> words;
};

const std::vector<BinMeaning>& meanings() {
    static const std::vector<BinMeaning> table = {
        {1, {"top", "tray-1", "upper"}, {"top", "upper"}},
        {2, {"bottom", "tray-2", "lower"}, {"bottom", "lower"}},
        {3, {"middle"}, {"middle"}},
        {4, {"manual", "by-pass-tray", "multi-tray", "multipurpose-tray"}, {"manual", "man", "bypass", "mp"}},
        {5, {"envelope"}, {"envelope", "env"}},
        {6, {"manual", "by-pass-tray", "multi-tray", "envelope"}, {"manual", "man", "bypass", "envelope"}},
        {7, {"auto"}, {"auto", "automatic"}},
        {8, {"tractor"}, {"tractor"}},
        {11, {"large-capacity"}, {"lcc", "hci"}},
        {14, {"main", "cassette"}, {"cassette"}},
        {15, {"auto"}, {"auto", "automatic"}},
    };
    return table;
}

std::vector<std::string> wordsOf(const std::string& keyword) {
    std::vector<std::string> out;
    std::string word;
    for (char ch : keyword) {
        if (ch == '-' || ch == '_' || ch == ' ' || ch == '.') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

std::string hundredthsToText(int value) {
    return std::to_string(value);
}

}  // namespace

std::string sourceForBin(int bin, const std::vector<std::string>& printerSources) {
    if (bin >= kFirstPrinterBin)
        return binToMediaSource(bin, printerSources);
    if (printerSources.empty())
        return binToMediaSource(bin);
    auto meaning = std::find_if(meanings().begin(), meanings().end(),
                                [&](const BinMeaning& m) { return m.bin == bin; });
    if (meaning == meanings().end())
        return {};
    for (const char* keyword : meaning->exact) {
        if (std::find(printerSources.begin(), printerSources.end(), keyword) != printerSources.end())
            return keyword;
    }
    for (const char* wanted : meaning->words) {
        for (const std::string& source : printerSources) {
            const std::vector<std::string> words = wordsOf(source);
            if (std::find(words.begin(), words.end(), wanted) != words.end())
                return source;
        }
    }
    return {};
}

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
    auto media = find("media");
    auto source = find("media-source");
    const bool hasSource = source != options.end() && !source->second.empty();
    const bool custom = media != options.end() && media->second.rfind("custom_", 0) == 0;
    if (!hasSource && !custom)
        return options;
    std::string collection;
    int width = 0, length = 0;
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
    if (collection.empty())
        return options;
    JobOptions out;
    for (const auto& option : options) {
        if (option.first == "media-source" || (sized && option.first == "media") || option.first == "media-col")
            continue;
        out.push_back(option);
    }
    out.emplace_back("media-col", "{" + collection + "}");
    return out;
}

std::string smallestMediaHolding(int width, int length, const std::vector<std::string>& printerMedia) {
    std::string best;
    long long bestArea = std::numeric_limits<long long>::max();
    for (const std::string& media : printerMedia) {
        if (media.rfind("custom_min_", 0) == 0 || media.rfind("custom_max_", 0) == 0 ||
            media.find("fullbleed") != std::string::npos || media.find("borderless") != std::string::npos) {
            continue;
        }
        int w = 0, l = 0;
        if (!mediaDimensions(media, w, l))
            continue;
        const bool holds = (w >= width && l >= length) || (l >= width && w >= length);
        const long long area = static_cast<long long>(w) * l;
        if (holds && area < bestArea) {
            best = media;
            bestArea = area;
        }
    }
    return best;
}

}  // namespace qv::tiller
