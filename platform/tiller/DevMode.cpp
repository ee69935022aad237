/*
 * Reads the DEVMODE values a driver wrote as key/value pairs in one section of a settings file,
 * writes them back, and turns them into CUPS job options. parseDevMode looks keys up
 * case-insensitively and reads dmFields first, using it as a mask for the other fields. It clamps
 * each number to its field's range, and readDevMode feeds it one section from the ini reader.
 * toJobOptions translates each set field through fixed code tables (paper sizes, bins, duplex) and
 * asks a Capabilities object whether the printer takes each value, collecting refused or dropped
 * values as sentences. Paper bins and custom sizes are resolved with the PaperSource helpers.
 */
#include "platform/tiller/DevMode.h"

#include <strings.h>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

#include "platform/ini/IniFile.h"
#include "platform/ini/IniNumber.h"
#include "platform/tiller/PaperSource.h"

namespace qv::tiller {

namespace {

// Case-insensitive comparison of whole keys. The size test comes first, so strncasecmp only
// compares strings of equal length: "dmcopies" matches "dmCopies", while "dmCopiesX" does not.
bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A number for a field of the given range: one with more digits than the field
// holds is clamped to it (and said so in problems), never refused with the job.
std::optional<long long> fieldNumber(std::string_view key, const std::string& text, long long lo, long long hi,
                                     std::vector<std::string>* problems) {
    // A value that parseWholeNumber rejects yields no number, so the caller leaves the field
    // unset. With problems null, the failure is silent.
    auto n = ini::parseWholeNumber(text);
    if (!n) {
        if (problems)
            problems->push_back(std::string(key) + " is not a number: \"" + text + "\"");
        return std::nullopt;
    }
    // For example, dmCopies="99999" against a short range gives 32767 and adds a line saying 32767
    // is used. An in-range value passes unchanged and adds nothing.
    long long v = std::clamp(*n, lo, hi);
    if (v != *n && problems)
        problems->push_back(std::string(key) + " is out of range: \"" + text + "\", " + std::to_string(v) +
                            " is used");
    return v;
}

// A Windows paper-size code paired with its PWG media name. kPapers is searched linearly in both
// directions, and the first matching entry wins either way.
struct PaperName {
    int code;
    const char* media;
};
constexpr PaperName kPapers[] = {
    {1, "na_letter_8.5x11in"},    {3, "na_ledger_11x17in"},         {5, "na_legal_8.5x14in"},
    {6, "na_invoice_5.5x8.5in"},  {7, "na_executive_7.25x10.5in"},  {8, "iso_a3_297x420mm"},
    {9, "iso_a4_210x297mm"},      {11, "iso_a5_148x210mm"},         {13, "jis_b5_182x257mm"},
    {14, "na_foolscap_8.5x13in"}, {20, "na_number-10_4.125x9.5in"}, {27, "iso_dl_110x220mm"},
    {28, "iso_c5_162x229mm"},     {37, "na_monarch_3.875x7.5in"},   {66, "iso_a2_420x594mm"},
    {70, "iso_a6_105x148mm"},
};

// A DMBIN code paired with a media-source keyword. Because mediaSourceToBin takes the first match,
// "manual" maps back to 4 and "auto" to 7, while bins 6 and 15 still map forward to those
// keywords.
struct BinName {
    int code;
    const char* keyword;
};
// The first entry of a keyword is the bin it maps back to.
constexpr BinName kBins[] = {
    {1, "top"},    {2, "bottom"}, {3, "middle"},          {4, "manual"}, {5, "envelope"},
    {6, "manual"}, {7, "auto"},   {11, "large-capacity"}, {14, "main"},  {15, "auto"},
};

// Formats tenths of a millimetre without a trailing .0: 2100 gives "210" and 1055 gives "105.5".
std::string tenthsToMm(int tenths) {
    char buf[32];
    if (tenths % 10 == 0) {
        std::snprintf(buf, sizeof buf, "%d", tenths / 10);
    } else {
        std::snprintf(buf, sizeof buf, "%d.%d", tenths / 10, tenths % 10);
    }
    return buf;
}

}  // namespace

// Counts as empty when none of the twelve numeric fields is set. fields and deviceName are not
// consulted, so a section holding only dmFields or dmDeviceName is still empty.
bool DevMode::empty() const {
    return !orientation && !paperSize && !paperLength && !paperWidth && !copies && !defaultSource &&
           !printQuality && !color && !duplex && !collate && !bitsPerPel && !ditherType;
}

DevMode parseDevMode(const std::vector<std::pair<std::string, std::string>>& entries,
                     std::vector<std::string>* problems) {
    // One row per numeric field: its key, its dmFields bit, the DevMode member it fills and its
    // clamp range. The shorts take -32768..32767 and the two DWORD fields take 0..2147483647, so
    // every clamped value fits the int member.
    struct Field {
        const char* key;
        uint32_t bit;
        std::optional<int> DevMode::*member;
        long long lo, hi;  // the range of the device-mode field
    };
    constexpr long long kShortMin = -32768, kShortMax = 32767, kDwordMax = 2147483647;
    // Static, so the table is built once. Its pointers to members let the single loop below fill
    // every field.
    static const Field kFields[] = {
        {"dmOrientation", DM_ORIENTATION, &DevMode::orientation, kShortMin, kShortMax},
        {"dmPaperSize", DM_PAPERSIZE, &DevMode::paperSize, kShortMin, kShortMax},
        {"dmPaperLength", DM_PAPERLENGTH, &DevMode::paperLength, kShortMin, kShortMax},
        {"dmPaperWidth", DM_PAPERWIDTH, &DevMode::paperWidth, kShortMin, kShortMax},
        {"dmCopies", DM_COPIES, &DevMode::copies, kShortMin, kShortMax},
        {"dmDefaultSource", DM_DEFAULTSOURCE, &DevMode::defaultSource, kShortMin, kShortMax},
        {"dmPrintQuality", DM_PRINTQUALITY, &DevMode::printQuality, kShortMin, kShortMax},
        {"dmColor", DM_COLOR, &DevMode::color, kShortMin, kShortMax},
        {"dmDuplex", DM_DUPLEX, &DevMode::duplex, kShortMin, kShortMax},
        {"dmCollate", DM_COLLATE, &DevMode::collate, kShortMin, kShortMax},
        {"dmBitsPerPel", DM_BITSPERPEL, &DevMode::bitsPerPel, 0, kDwordMax},
        {"dmDitherType", DM_DITHERTYPE, &DevMode::ditherType, 0, kDwordMax},
    };
    // Linear, case-insensitive lookup over the entries as given. A key repeated in the section
    // uses its first value, and nullptr means the key is absent.
    auto find = [&](std::string_view key) -> const std::string* {
        for (const auto& [k, v] : entries) {
            if (sameText(k, key))
                return &v;  // the first match wins
        }
        return nullptr;
    };
    DevMode dm;
    // dmDeviceName is copied verbatim and is not subject to the dmFields mask.
    if (const std::string* v = find("dmDeviceName"))
        dm.deviceName = *v;
    // dmFields is read before any other field because it decides which of them count. A dmFields
    // that is not a number leaves fields unset, so the mask is ignored. A dmFields of "0" is set
    // and then excludes every field below.
    if (const std::string* v = find("dmFields")) {
        if (auto n = fieldNumber("dmFields", *v, 0, 0xFFFFFFFFLL, problems))
            dm.fields = static_cast<uint32_t>(*n);
    }
    // The field order here only decides the order of problem lines; each member is filled
    // independently of the others.
    for (const Field& f : kFields) {
        const std::string* v = find(f.key);
        if (!v)
            continue;
        // Without a readable mask every field that is present counts.
        if (dm.fields && (*dm.fields & f.bit) == 0)
            continue;
        // Example: dmFields="256" (DM_COPIES) with dmCopies="2" and dmDuplex="2" sets copies to 2
        // and leaves duplex unset, since its bit 0x1000 is off in the mask.
        if (auto n = fieldNumber(f.key, *v, f.lo, f.hi, problems))
            dm.*(f.member) = static_cast<int>(*n);
    }
    return dm;
}

// Reads the named section through the ini reader and parses it as parseDevMode does, so the
// problem lines are the same either way.
DevMode readDevMode(const std::string& pcfPath, std::string_view section,
                    std::vector<std::string>* problems) {
    return parseDevMode(ini::readSection(pcfPath, section), problems);
}

// Writes dmFields as the OR of the bits of the set members, then each set member as a decimal
// string, then dmDeviceName when it is non-empty. Nothing is written for unset members.
bool writeDevMode(const std::string& pcfPath, std::string_view section, const DevMode& dm) {
    uint32_t fields = 0;
    // Key and value pairs in key order. Only set values are written below, and the mask is
    // computed separately from the members themselves.
    std::vector<std::pair<const char*, std::optional<int>>> values = {
        {"dmBitsPerPel", dm.bitsPerPel},
        {"dmCollate", dm.collate},
        {"dmColor", dm.color},
        {"dmCopies", dm.copies},
        {"dmDefaultSource", dm.defaultSource},
        {"dmDitherType", dm.ditherType},
        {"dmDuplex", dm.duplex},
        {"dmOrientation", dm.orientation},
        {"dmPaperLength", dm.paperLength},
        {"dmPaperWidth", dm.paperWidth},
        {"dmPaperSize", dm.paperSize},
        {"dmPrintQuality", dm.printQuality},
    };
    // Example: with copies and duplex set, the mask is 0x100 | 0x1000 = 4352, written as
    // dmFields=4352.
    if (dm.orientation)
        fields |= DM_ORIENTATION;
    if (dm.paperSize)
        fields |= DM_PAPERSIZE;
    if (dm.paperLength)
        fields |= DM_PAPERLENGTH;
    if (dm.paperWidth)
        fields |= DM_PAPERWIDTH;
    if (dm.copies)
        fields |= DM_COPIES;
    if (dm.defaultSource)
        fields |= DM_DEFAULTSOURCE;
    if (dm.printQuality)
        fields |= DM_PRINTQUALITY;
    if (dm.color)
        fields |= DM_COLOR;
    if (dm.duplex)
        fields |= DM_DUPLEX;
    if (dm.collate)
        fields |= DM_COLLATE;
    if (dm.bitsPerPel)
        fields |= DM_BITSPERPEL;
    if (dm.ditherType)
        fields |= DM_DITHERTYPE;
    bool ok = ini::writeString(pcfPath, section, "dmFields", std::to_string(fields));
    // Every write is attempted even after one fails, because the call comes before && ok and
    // short-circuiting never skips it. ok ends false if any single write failed.
    for (const auto& [key, value] : values) {
        if (value)
            ok = ini::writeString(pcfPath, section, key, std::to_string(*value)) && ok;
    }
    if (!dm.deviceName.empty())
        ok = ini::writeString(pcfPath, section, "dmDeviceName", dm.deviceName) && ok;
    return ok;
}

// Linear search of kPapers. An unknown code, including 0, gives the empty string, which
// toJobOptions treats as no standard name.
std::string paperSizeToMedia(int code) {
    for (const auto& p : kPapers) {
        if (p.code == code)
            return p.media;
    }
    return {};
}

// Uses the same size as both minimum and maximum: 2100 by 2970 tenths gives
// "custom_210x297mm_210x297mm".
std::string customMedia(int widthTenthsMm, int lengthTenthsMm) {
    std::string size = tenthsToMm(widthTenthsMm) + "x" + tenthsToMm(lengthTenthsMm) + "mm";
    return "custom_" + size + "_" + size;
}

// Exact, case-sensitive match against kPapers. A name not in the table, including any custom_
// name, gives 0.
int mediaToPaperSize(std::string_view media) {
    for (const auto& p : kPapers) {
        if (media == p.media)
            return p.code;
    }
    return 0;
}

// Takes the first entry with the code. Bins absent from kBins, such as 8 or any printer bin from
// 256 on, give the empty string.
std::string binToMediaSource(int bin) {
    for (const auto& b : kBins) {
        if (b.code == bin)
            return b.keyword;
    }
    return {};
}

// Exact, case-sensitive match where the first entry with the keyword wins, so "auto" gives 7, not
// 15. An unknown keyword gives 0.
int mediaSourceToBin(std::string_view keyword) {
    for (const auto& b : kBins) {
        if (keyword == b.keyword)
            return b.code;
    }
    return 0;
}

// Table keywords win. Only when the bin has none and lies at kFirstPrinterBin or above does it
// index the printer's list. Example: bin 258 with sources {"tray-1", "tray-2", "tray-3"} gives
// "tray-3", and bin 259 gives the empty string.
std::string binToMediaSource(int bin, const std::vector<std::string>& printerSources) {
    std::string keyword = binToMediaSource(bin);
    if (keyword.empty() && bin >= kFirstPrinterBin &&
        static_cast<std::size_t>(bin - kFirstPrinterBin) < printerSources.size()) {
        keyword = printerSources[static_cast<std::size_t>(bin - kFirstPrinterBin)];
    }
    return keyword;
}

// The fixed table is tried first, so a printer source called "auto" maps to 7 rather than to its
// own index. Otherwise, the first printer source equal to the keyword gives 256 plus its position.
int mediaSourceToBin(std::string_view keyword, const std::vector<std::string>& printerSources) {
    if (int bin = mediaSourceToBin(keyword))
        return bin;
    for (std::size_t i = 0; i < printerSources.size(); ++i) {
        if (printerSources[i] == keyword)
            return kFirstPrinterBin + static_cast<int>(i);
    }
    return 0;
}

// DMDUP codes 1 to 3 map to the IPP sides keywords. Any other value, such as 0, gives the empty
// string, which toJobOptions turns into a refusal.
std::string duplexToSides(int duplex) {
    switch (duplex) {
        case 1:
            return "one-sided";
        case 2:
            return "two-sided-long-edge";
        case 3:
            return "two-sided-short-edge";
        default:
            return {};
    }
}

// Inverse of duplexToSides with exact matching; an unknown keyword gives 0.
int sidesToDuplex(std::string_view sides) {
    if (sides == "one-sided")
        return 1;
    if (sides == "two-sided-long-edge")
        return 2;
    if (sides == "two-sided-short-edge")
        return 3;
    return 0;
}

namespace {

constexpr const char* kLeftOut = "; left out of the job";

// A custom paper size: as the printer's custom size where it takes one, else on the
// smallest of its paper sizes that holds the page.
void offerCustomSize(int widthTenths, int lengthTenths, const Capabilities& caps, JobOptions& out,
                     std::vector<std::string>* dropped) {
    // The custom name is tried as media first. A printer that states nothing about it (Unknown)
    // gets it too; only an explicit Unsupported moves on to the fallbacks below.
    const std::string media = customMedia(widthTenths, lengthTenths);
    const std::string size = tenthsToMm(widthTenths) + "x" + tenthsToMm(lengthTenths) + "mm";
    if (caps.check("media", media) != Support::Unsupported) {
        out.emplace_back("media", media);
        return;
    }
    // Hundredths of a millimetre; a size beyond any paper saturates instead of overflowing.
    auto hundredths = [](int tenths) { return tenths > INT_MAX / 10 ? INT_MAX : tenths * 10; };
    // Example: 2100 by 2970 tenths become 21000 by 29700 hundredths, the unit used by
    // acceptsCustomSize and the PWG media dimensions.
    const int width = hundredths(widthTenths), length = hundredths(lengthTenths);
    if (caps.acceptsCustomSize(width, length)) {
        // The driver's own custom page size, which its range in the printer's list may not show.
        out.emplace_back("PageSize", "Custom." + size);
        return;
    }
    // Standard sizes come from the printer's own media list. A printer that lists none, or none
    // large enough, yields an empty name, and the size is dropped below.
    std::string standard = smallestMediaHolding(width, length, caps.values("media"));
    if (!standard.empty()) {
        out.emplace_back("media", standard);
        if (dropped) {
            dropped->push_back("the custom paper size " + size + " is not supported by the printer; printed on " +
                               standard + ", the smallest paper that holds it");
        }
        return;
    }
    // Nothing took the size, so no media option is added at all.
    if (dropped)
        dropped->push_back("media=" + media + " is not supported by the printer" + kLeftOut);
}

}  // namespace

// Each set field is translated in a fixed order (copies, collation, duplex, orientation, paper,
// source, colour, quality), so the options come out in that order. Values outside a field's known
// codes are refused before the printer is asked.
JobOptions toJobOptions(const DevMode& dm, const Capabilities& caps, std::vector<std::string>* dropped) {
    JobOptions out;
    // Adds the option when the printer supports it, or when it says nothing unless needSupport is
    // set. An explicit Unsupported, or Unknown with needSupport, becomes a dropped line instead.
    auto offer = [&](const std::string& option, const std::string& value, bool needSupport = false) {
        Support s = caps.check(option, value);
        if (s == Support::Supported || (s == Support::Unknown && !needSupport)) {
            out.emplace_back(option, value);
        } else if (dropped) {
            dropped->push_back(option + "=" + value + " is not supported by the printer" + kLeftOut);
        }
    };
    // Records a value that has no IPP translation, without consulting the printer.
    auto refuse = [&](const std::string& what) {
        if (dropped)
            dropped->push_back(what + kLeftOut);
    };
    if (dm.copies) {
        // Zero or negative copy counts are refused; any positive count up to the 32767 clamp is
        // offered as it is.
        if (*dm.copies >= 1) {
            offer("copies", std::to_string(*dm.copies));
        } else {
            refuse("dmCopies=" + std::to_string(*dm.copies) + " is not a copy count");
        }
    }
    if (dm.collate) {
        // DMCOLLATE 1 asks for collated copies and 0 for uncollated; other values are refused.
        if (*dm.collate == 0 || *dm.collate == 1) {
            offer("multiple-document-handling", *dm.collate == 1 ? "separate-documents-collated-copies"
                                                                 : "separate-documents-uncollated-copies");
        } else {
            refuse("dmCollate=" + std::to_string(*dm.collate) + " is not a collation mode");
        }
    }
    if (dm.duplex) {
        std::string sides = duplexToSides(*dm.duplex);
        if (!sides.empty()) {
            offer("sides", sides);
        } else {
            refuse("dmDuplex=" + std::to_string(*dm.duplex) + " is not a duplex mode");
        }
    }
    if (dm.orientation) {
        if (*dm.orientation == 1 || *dm.orientation == 2) {
            // 1 (portrait) and 2 (landscape) become the IPP orientation enum values 3 and 4.
            offer("orientation-requested", *dm.orientation == 1 ? "3" : "4");
        } else {
            refuse("dmOrientation=" + std::to_string(*dm.orientation) + " is not an orientation");
        }
    }
    std::string media;
    // A paperSize of 0 means no standard size and is not looked up.
    if (dm.paperSize && *dm.paperSize != 0)
        media = paperSizeToMedia(*dm.paperSize);
    // The custom path applies when no standard name was found and both dimensions are positive.
    // For example, paperSize 256 with length 2970 and width 2100 goes to offerCustomSize, whereas
    // an unknown code without usable dimensions is refused below.
    const bool custom = media.empty() && dm.paperLength && dm.paperWidth && *dm.paperLength > 0 &&
                        *dm.paperWidth > 0 &&
                        (!dm.paperSize || *dm.paperSize == 0 || paperSizeToMedia(*dm.paperSize).empty());
    if (custom) {
        offerCustomSize(*dm.paperWidth, *dm.paperLength, caps, out, dropped);
    } else if (!media.empty()) {
        offer("media", media);
    } else if (dm.paperSize && *dm.paperSize != 0) {
        refuse("dmPaperSize=" + std::to_string(*dm.paperSize) + " has no media name");
    }
    if (dm.defaultSource) {
        const int bin = *dm.defaultSource;
        // The tray is resolved through sourceForBin, which matches the bin's meaning against the
        // printer's sources and their names. The else branches only choose the wording of the
        // refusal.
        const std::vector<PaperSource> sources = caps.paperSources();
        std::string source = sourceForBin(bin, sources);
        if (!source.empty()) {
            offer("media-source", source);
        } else if (bin >= kFirstPrinterBin) {
            refuse("dmDefaultSource=" + std::to_string(bin) + " names no paper source of the printer");
        } else if (sources.empty() || binToMediaSource(bin).empty()) {
            refuse("dmDefaultSource=" + std::to_string(bin) + " has no media-source keyword");
        } else {
            refuse("dmDefaultSource=" + std::to_string(bin) + " (" + binToMediaSource(bin) +
                   ") matches no paper source of the printer; the printer chooses the tray");
        }
    }
    if (dm.color) {
        // DMCOLOR 1 is monochrome and 2 is colour; anything else is refused.
        if (*dm.color == 1 || *dm.color == 2) {
            offer("print-color-mode", *dm.color == 1 ? "monochrome" : "color");
        } else {
            refuse("dmColor=" + std::to_string(*dm.color) + " is not a colour mode");
        }
    }
    if (dm.printQuality) {
        int q = *dm.printQuality;
        // Positive values are dots per inch and need explicit support, so "600dpi" is dropped when
        // the printer states nothing. Negative values -4 to -1 are quality levels: -4 gives
        // print-quality 5, -3 gives 4, and -2 or -1 give 3.
        if (q > 0) {
            offer("printer-resolution", std::to_string(q) + "dpi", true);
        } else if (q >= -4 && q <= -1) {
            offer("print-quality", q == -4 ? "5" : (q == -3 ? "4" : "3"));
        } else {
            refuse("dmPrintQuality=" + std::to_string(q) + " is not a print quality");
        }
    }
    return out;
}

}  // namespace qv::tiller
