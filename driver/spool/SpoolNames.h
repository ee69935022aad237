#pragma once
// Names and paths of the spool writer: the check of names sent by the server,
// the spool folder of a transfer, the tilde expansion and the unique numbering
// (job.ppf, job1.ppf, job2.ppf, ...).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::drv {

inline constexpr size_t kMaxPath = 260;  // paths of at most 259 characters

// Passthrough sub-folder bits of "Options".
inline constexpr uint32_t kOptionUserFolder = 0x200;
inline constexpr uint32_t kOptionSessionFolder = 0x40;

// The driver's own temporary names: ".name.qvpart" while a file is received and
// ".name.qvupdate-XXXXXX" for an update file until its signature is checked.
inline constexpr std::string_view kPartSuffix = ".qvpart";
inline constexpr std::string_view kStagedInfix = ".qvupdate-";

// A name from the server must be a plain file name that stays in its folder: not
// empty, not exactly "." or "..", no "/" or "\", no drive, no control character,
// and not of the form of the driver's temporary names. Dots elsewhere are fine
// ("Q1..Q2 minutes.ppf"). False and the reason otherwise.
bool isPlainFileName(std::string_view name, std::string* why = nullptr);

// True for a name of the form of the driver's own temporary files (above).
bool isDriverTempName(std::string_view name);

struct SpoolFolderInputs {
    bool passthrough = false;
    uint32_t options = 1;
    std::string fileLocation;  // "FileLocation", or "File Location" when that is empty
    std::string userName;
    uint32_t sessionId = 0;
    std::string path;  // "Path" (passthrough off)
};

// The folder part of GetSpoolFileName, "/" ends included as the folder rules give them.
std::string spoolFolderFor(const SpoolFolderInputs& in);

// GetSpoolFileName's last steps: tilde expansion, then the file name joined with
// a "/" unless the folder already ends in one.
std::string joinSpoolName(std::string folder, std::string_view name, const std::string& home);

// A leading "~" (alone or before "/") is the home folder; anything else stays.
// The result stays unchanged when it would reach 260 characters.
std::string expandLongName(const std::string& path, const std::string& home);

// The path with the number n between base name and extension ("/s/job.ppf", 2 -> "/s/job2.ppf").
// Empty when the directory, base name or extension exceed 255, 99 or 4 characters.
std::string numberedPath(const std::string& path, unsigned n);

// MakeUniqueFileName: the first of path, path1, path2, ... for which taken() is false.
// Empty when no name within the limits is free.
std::string makeUniqueFileName(const std::string& path, const std::function<bool(const std::string&)>& taken);

// The hidden name a file is written under until it is complete: ".name.qvpart" in the same folder.
std::string hiddenPartPath(const std::string& path);

}  // namespace qv::drv
