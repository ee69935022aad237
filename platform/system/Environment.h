#pragma once
// Environment lookups and the folders every deliverable agrees on.
#include <optional>
#include <string>
#include <string_view>

namespace qv::sys {

// The variable's value, found without regard to case of its name ("temp" finds TEMP);
// an exact-case match wins over others. Empty optional when no such variable is set.
std::optional<std::string> getEnv(std::string_view name);

// The temporary folder with a trailing "/": the variable "temp" (any case), then
// TMPDIR, then XDG_RUNTIME_DIR, then the user's own "quorvex/tmp/" in
// XDG_CACHE_HOME (default ~/.cache), never a shared folder. Not created here.
std::string tempFolder();

// The per-user runtime folder (XDG_RUNTIME_DIR, or a private folder under the
// temporary folder when unset), with a trailing "/". Not created here: callers make
// the fallback with ensurePrivateFolder.
std::string runtimeFolder();

// The default spool folder shared by driver, client and set-up program:
// $XDG_DATA_HOME/quorvex/spool/ (default ~/.local/share), with a trailing "/".
// Not created here: callers create it on demand. Folder variables count only when
// they hold an absolute path.
std::string defaultSpoolFolder();
// True when a stored spool "Path" names a folder by itself: an absolute path, or one
// from the user's home ("~/..."). Anything else (empty, a relative path, a Windows
// drive path, an environment reference left unexpanded) would put jobs in a folder
// nobody chose, so driver and client both use the default spool folder instead.
bool isUsableSpoolSetting(std::string_view path);

// Creates (when missing, with its missing parents) a folder that only the user may
// use: mode 0700, owned by the user, never through a symbolic link. An existing
// folder of the user with a wider mode is set to 0700; one of another owner, a
// symbolic link or a non-folder is refused. Returns false and an error text then.
bool ensurePrivateFolder(const std::string& path, std::string* error = nullptr);

// True when only the user (or root) controls what is in the folder: it is a folder
// (a link to one counts as what it points at), owned by the user or root, and
// neither others nor a group with other members may write in it. A configured
// spool or passthrough folder that fails this is refused: another user could plant
// jobs there or take the user's documents. False and the reason otherwise.
bool isOwnFolder(const std::string& path, std::string* why = nullptr);

// mkdir -p with mode 0700 for the created parts. True when the folder exists afterwards.
bool makeFolders(const std::string& path);

// The login name of the process' user.
std::string userName();

// "/" appended when missing (empty stays empty).
std::string withTrailingSlash(std::string path);

}  // namespace qv::sys
