#pragma once
// Removal of job files left behind by an earlier run: at start-up only files that
// were in place before this program started (a job that completes while the
// program is starting is taken like any other), at Exit every job file.
#include <optional>
#include <string>

#include "Client/core/Settings.h"
#include "Client/core/startup/FolderOps.h"

namespace qv::startup {

// Deletes the files of one extension in the folder; with a cut-off only those last
// modified before it. Folders, symbolic links and hidden files are left alone.
// Returns the number of files deleted.
int DeletePattern(const std::string& folder, const std::string& extension,
                  std::optional<FileTime> olderThan = std::nullopt);

// The private folder's ".ppf", ".pdf", ".pcf", then the ".ppf" and ".pcf" of
// Settings "Path" and of Settings "RDPPath" (empty values skipped).
void CleanDrive(const Settings& settings, std::optional<FileTime> olderThan = std::nullopt);

// When this process started (from /proc/self/stat), less a second of margin for the
// coarse file-system clock; the present moment when /proc cannot be read.
FileTime LeftOverCutoff();

}  // namespace qv::startup
