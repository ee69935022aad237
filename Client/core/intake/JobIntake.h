#pragma once
// Job intake in the spool folder: finding a finished document, the size filter,
// claiming a job by renaming it with a stamp, and moving it into the private folder.
#include <cstdint>
#include <functional>
#include <string>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "platform/clock/Clock.h"

namespace qv::intake {

inline constexpr uint32_t kDefaultMinTransFileSize = 2048;
// How long a document waits, unclaimed, for its settings file to arrive.
inline constexpr uint32_t kPcfRetryMs = 5000;

// Moves a claimed job (document path in the spool folder, "<name>.ppf") into the
// private folder as "<name>.pdf" and "<name>.pcf", sets state.gsPCFPath and returns
// the new document path. Returns empty text, and leaves the job where it is, when
// the private folder cannot be made or the document cannot be moved.
std::string MoveJobToPrivateFolder(std::string& path, AppState& state);

class SpoolIntake {
  public:
    // deliverFileEnd: hands WM_QUORVEX_FILEEND (wParam 0, lParam 0) to the window procedure.
    SpoolIntake(Settings& settings, AppState& state, Clock& clock, std::function<void()> deliverFileEnd);

    // Path of an acceptable document in the folder, or empty text. Documents below
    // MinTransFileSize are deleted with their settings file.
    std::string CheckPPFInSpoolPath(std::string& path);
    // Repairs a lost end message for an empty settings file; always false.
    bool CheckPCFInSpoolPath(const std::string& pcf);
    // The file can be opened for writing and locked exclusively.
    static bool IsFileFree(const std::string& path);
    // Claims the job by renaming both files with a stamp; path holds the new name. A
    // missing settings file is logged and the job goes on without it.
    bool MoveFileInTmpFld(std::string& path);
    // Gives a claimed job that could not move on its name from before the claim
    // (claimed: the stamped document; original: its name before). True when done.
    bool Unclaim(const std::string& claimed, const std::string& original);
    // True when the private folder has the room the job's files need there; a move
    // within one file system needs none. reason says what is missing otherwise.
    static bool PrivateFolderHasRoom(const std::string& document, std::string* reason);

    // HKLM MinTransFileSize, written as 2048 when missing (quietly failing without write access).
    uint32_t MinTransFileSize();

  private:
    Settings& settings_;
    AppState& state_;
    Clock& clock_;
    std::function<void()> deliverFileEnd_;
};

}  // namespace qv::intake
