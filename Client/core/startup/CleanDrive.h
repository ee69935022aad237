#pragma once
// Removal of files left behind. The private folder holds only jobs this program
// has taken: at start-up its files from before this program started go, at Exit
// all of them. In the spool folders a published document is a job waiting to be
// taken, so it is never removed here, at start-up or at Exit: it waits for the
// next run. Only what is no job goes there: a settings file whose document is
// gone and, at start-up, a partial file of the driver that no writer holds.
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

// The private folder's ".ppf", ".pdf", ".pcf"; then in the spool folder (Settings
// "Path", the platform's spool folder when empty) and Settings "RDPPath" the files
// that are no job. olderThan is set at start-up and limits both to files from
// before the program started.
void CleanDrive(const Settings& settings, std::optional<FileTime> olderThan = std::nullopt);

// When this process started (from /proc/self/stat), less a second of margin for the
// coarse file-system clock; the present moment when /proc cannot be read.
FileTime LeftOverCutoff();

// The spool-folder part of CleanDrive for one folder. Returns the number of files removed.
int CleanSpoolFolder(const std::string& folder, std::optional<FileTime> olderThan);

}  // namespace qv::startup
