#include "Client/previewer/core/TextFit.h"

#include <vector>

namespace qv::preview {

std::string FitWithEllipsis(const std::string& text, int maxWidth,
                            const std::function<int(const std::string&)>& measure) {
    if (measure(text) <= maxWidth) {
        return text;
    }
    // Cut points at the start of each UTF-8 character.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            cuts.push_back(i);
        }
    }
    // Longest prefix whose text plus "..." fits (the width grows with the prefix).
    size_t lo = 0;
    size_t hi = cuts.size();  // prefixes of cuts[k] bytes for k in [0, cuts.size())
    while (lo + 1 < hi) {
        const size_t mid = (lo + hi) / 2;
        if (measure(text.substr(0, cuts[mid]) + "...") <= maxWidth) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return text.substr(0, cuts.empty() ? 0 : cuts[lo]) + "...";
}

}  // namespace qv::preview
