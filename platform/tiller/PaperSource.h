#pragma once
// Paper trays and paper sizes as a printer's driver receives them: a Windows paper
// bin becomes the printer's own paper source chosen by what the bin means, and the
// paper source travels with the paper size inside media-col, the collection that the
// print server turns into the driver's tray and page-size settings.
#include <string>
#include <vector>

#include "platform/tiller/DevMode.h"

namespace qv::tiller {

// The printer's paper source for a Windows bin, chosen among its own sources
// (media-source-supported, in the printer's order) by meaning: the upper bin is the
// top tray or tray 1, the lower bin the bottom tray or tray 2, the manual bin the
// manual or by-pass feed, and so on. Bins from kFirstPrinterBin on name the printer's
// sources by position. "" when the printer has no source of that meaning: the printer
// then chooses the tray itself. A printer that names no sources at all gets the
// generic keyword of the bin.
std::string sourceForBin(int bin, const std::vector<std::string>& printerSources);
// The same with the names the printer gives its sources: a source whose keyword says
// nothing of the bin's meaning is chosen when one of its names does ("Lower Tray",
// "Bac inférieur", "Manual Sheet Guide").
std::string sourceForBin(int bin, const std::vector<PaperSource>& printerSources);

// The options as they go to the print server: a paper source (with the paper size,
// when one is given) or a custom paper size moves into media-col, in hundredths of a
// millimetre; every other option stays as it is.
JobOptions withMediaCol(const JobOptions& options);

// The paper size of a PWG media name in hundredths of a millimetre; false for a name
// that carries no size.
bool mediaDimensions(const std::string& media, int& width, int& length);

// The smallest of the printer's paper sizes (PWG names) that holds a page of the given
// size, turned or not; "" when none does. Borderless variants are not chosen.
std::string smallestMediaHolding(int width, int length, const std::vector<std::string>& printerMedia);

}  // namespace qv::tiller
