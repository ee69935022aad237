#pragma once
// The printer settings of a job as the server's driver writes them: DEVMODE field
// values in a section of the job settings file, and their translation into the
// job options a CUPS printer understands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::tiller {

inline constexpr const char* kPrintInfo = "Print Info";
inline constexpr const char* kUserSelection = "User Selection Devmode";

// dmFields bits.
enum : uint32_t {
    DM_ORIENTATION = 0x00000001,
    DM_PAPERSIZE = 0x00000002,
    DM_PAPERLENGTH = 0x00000004,
    DM_PAPERWIDTH = 0x00000008,
    DM_COPIES = 0x00000100,
    DM_DEFAULTSOURCE = 0x00000200,
    DM_PRINTQUALITY = 0x00000400,
    DM_COLOR = 0x00000800,
    DM_DUPLEX = 0x00001000,
    DM_COLLATE = 0x00008000,
    DM_BITSPERPEL = 0x00040000,
    DM_DITHERTYPE = 0x04000000,
};

// One job option: IPP attribute name and its value as text ("copies", "2").
using JobOption = std::pair<std::string, std::string>;
using JobOptions = std::vector<JobOption>;

// The fields of one section; a field is set only when its dmFields bit is on and its
// value is a number.
struct DevMode {
    std::optional<uint32_t> fields;  // dmFields as written
    std::optional<int> orientation, paperSize, paperLength, paperWidth, copies, defaultSource, printQuality,
        color, duplex, collate, bitsPerPel, ditherType;
    std::string deviceName;
    bool empty() const;
};

// Reads a section of the settings file. Keys whose value is not a decimal number are
// left out with a line in `problems`.
DevMode readDevMode(const std::string& pcfPath, std::string_view section, std::vector<std::string>* problems);
// Parses the entries of one section (key, value), as readDevMode does.
DevMode parseDevMode(const std::vector<std::pair<std::string, std::string>>& entries,
                     std::vector<std::string>* problems);
// Writes the fields of devMode as the DEVMODE keys of a section; false when the file cannot be written.
bool writeDevMode(const std::string& pcfPath, std::string_view section, const DevMode& devMode);

// One paper source of a printer: its media-source keyword and what the printer calls it
// (the driver's own text for the tray and its translations), for choosing a tray by
// what it is.
struct PaperSource {
    std::string keyword;
    std::vector<std::string> names;
};

// What a printer says about an option value.
enum class Support { Supported, Unsupported, Unknown };

class Capabilities {
  public:
    virtual ~Capabilities() = default;
    // Unknown when the printer states nothing about the option.
    virtual Support check(const std::string& option, const std::string& value) const = 0;
    // The values the printer names for the option, in its own order (empty: it names none).
    virtual std::vector<std::string> values(const std::string& option) const {
        (void)option;
        return {};
    }
    // The printer's paper sources (media-source-supported, in its order) with their names.
    virtual std::vector<PaperSource> paperSources() const {
        std::vector<PaperSource> out;
        for (auto& keyword : values("media-source"))
            out.push_back({std::move(keyword), {}});
        return out;
    }
    // True when the printer's driver takes a custom page of this size (hundredths of a
    // millimetre) even where the printer's list of sizes shows no custom range.
    virtual bool acceptsCustomSize(int width, int length) const {
        (void)width;
        (void)length;
        return false;
    }
};

// Paper bins from this code on are the printer's own: 256 + n is the n-th paper
// source the printer names (its media-source-supported, counted from 0).
inline constexpr int kFirstPrinterBin = 256;

// Windows paper-size code to PWG media name ("" for a code we do not know).
std::string paperSizeToMedia(int code);
// The PWG media name of a custom size given in tenths of a millimetre.
std::string customMedia(int widthTenthsMm, int lengthTenthsMm);
// PWG media name back to the Windows paper-size code (0 when none matches).
int mediaToPaperSize(std::string_view media);
// DMBIN code to media-source keyword ("" when the bin has no keyword).
std::string binToMediaSource(int bin);
int mediaSourceToBin(std::string_view keyword);
// The same with the printer's own paper sources (its media-source-supported, in order):
// bins from kFirstPrinterBin on name them.
std::string binToMediaSource(int bin, const std::vector<std::string>& printerSources);
int mediaSourceToBin(std::string_view keyword, const std::vector<std::string>& printerSources);
std::string duplexToSides(int duplex);
int sidesToDuplex(std::string_view sides);

// The job options for the fields of devMode. A value the printer states it does not
// support is dropped with a line in `dropped` (a whole sentence for the log); where it
// states nothing the value passes. A paper bin goes to the printer's paper source of
// the same meaning; a custom paper size the printer cannot take goes on the smallest
// paper that holds it (also with a line in `dropped`).
JobOptions toJobOptions(const DevMode& devMode, const Capabilities& caps, std::vector<std::string>* dropped);

}  // namespace qv::tiller
