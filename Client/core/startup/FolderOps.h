#pragma once
// File operations on the job folders with the meaning the client relies on: a
// listing of the job files of one extension in a stable order, and a move that
// never replaces an existing file and also works across file systems.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::startup {

using FileTime = std::chrono::system_clock::time_point;

// Regular files (symbolic links and folders excluded) in the folder whose name is a
// non-empty base followed by the extension (".ppf"), sorted by name without regard to case, then byte
// order. A name that starts with "." is a job like any other: the driver's
// temporary names never end with a job extension. Only the names, no folder part.
std::vector<std::string> ListJobFiles(const std::string& folder, const std::string& extension);

// True for the name the driver gives a file while it is still being received
// (".<name>.qvpart"); such a file is never a job.
bool IsPartialFileName(const std::string& name);

// Names of the driver's partial files in the folder (regular files only).
std::vector<std::string> ListPartialFiles(const std::string& folder);

// True when the file is held locked by a process (the driver holds its partial
// file locked while it writes it); false when nobody holds it or it is gone.
bool IsFileLocked(const std::string& path);

// What a file system still takes from this user: bytes and new files.
struct FreeRoom {
    long long bytes = 0;
    long long files = 0;
    // True when this has more of either than other.
    bool moreThan(const FreeRoom& other) const { return bytes > other.bytes || files > other.files; }
};

// The free room on the file system of the folder, or nullopt.
std::optional<FreeRoom> FreeRoomOf(const std::string& folder);

// True when both paths exist on one file system (a move between them is a rename).
bool SameFileSystem(const std::string& a, const std::string& b);

// True when path names a folder (a link to one counts).
bool IsDirectory(const std::string& path);

// True when path names a regular file (a symbolic link is not followed).
bool IsRegularFile(const std::string& path);

// Size of a regular file, or nullopt.
std::optional<long long> FileSize(const std::string& path);

// Last modification time of a regular file, or nullopt.
std::optional<FileTime> ModificationTime(const std::string& path);

// Moves a file. With noReplace an existing target makes the move fail (EEXIST).
// Across file systems the data is copied, flushed and the source removed.
// Returns 0 on success, else the errno of the failure.
int MoveFile(const std::string& from, const std::string& to, bool noReplace);

// The file name after the last "/".
std::string FileNamePart(const std::string& path);

// The path with its last extension replaced ("a.b.ppf", ".pcf" -> "a.b.pcf"); a
// path without the old extension at its end is returned unchanged.
std::string ReplaceExtension(const std::string& path, const std::string& oldExt, const std::string& newExt);

}  // namespace qv::startup
