#pragma once
// The "Print" dialog's own words in the user's language (English, French; French-
// Canadian uses the French ones). The names of paper sizes and trays come from the
// printer's driver instead.
#include <string>

#include "platform/system/Language.h"

namespace qv::tiller {

struct DialogTexts {
    std::string title, printer, copies, collate, twoSided, orientation, paperSize, paperSource, colour;
    std::string sidesOff, sidesLongEdge, sidesShortEdge, portrait, landscape, printersChoice, inColour,
        blackAndWhite, custom, ok, cancel;
};

const DialogTexts& dialogTexts(qv::sys::LanguageId language);

}  // namespace qv::tiller
