/*
 * Takes print jobs from the spool folder into the client. CheckPPFInSpoolPath picks one ".ppf"
 * there, keeping it if it meets the MinTransFileSize threshold from the machine registry or is a
 * whole PDF, and otherwise deleting it and its ".pcf". MoveFileInTmpFld then claims the job by
 * renaming it inside the spool folder with a time stamp. MoveJobToPrivateFolder moves the claimed
 * document, as a ".pdf", into the private temp folder and records the settings file's new path in
 * AppState. Unclaim, IsFileFree and PrivateFolderHasRoom let a caller undo a claim, test a file's
 * lock and check that there is room for the move.
 */
#include "Client/core/intake/JobIntake.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "Client/core/ProgressLog.h"
#include "Client/core/startup/FolderOps.h"
#include "Client/core/startup/PrivateTemp.h"
#include "platform/system/Environment.h"

namespace qv::intake {

using startup::FileSize;
using startup::ListJobFiles;
using startup::MoveFile;
using startup::ReplaceExtension;

namespace {

// lstat looks at the link itself, so a dangling symlink still counts as existing and gets removed
// before a move.
bool pathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A whole PDF document: the header at the start and the end-of-file marker within the
// last kilobyte. The driver publishes a document only once it is complete, so a small
// one of this form is a real job (a one-line page, a banner), not a broken transfer.
bool isWholePdf(const std::string& path) {
    // O_NOFOLLOW makes a symlink fail to open, so a link is never taken for a whole PDF.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // The header is compared as exactly five bytes, with no terminator, against "%PDF-".
    char head[5] = {};
    char tail[1024];
    const bool pdf = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                     std::memcmp(head, "%PDF-", sizeof head) == 0;
    bool ended = false;
    struct stat st {};
    if (pdf && ::fstat(fd, &st) == 0) {
        // The last 1024 bytes are searched: a 3000-byte file is read from offset 1976, and a
        // 600-byte file from 0, which covers the whole file.
        const off_t from = st.st_size > static_cast<off_t>(sizeof tail) ? st.st_size - static_cast<off_t>(sizeof tail) : 0;
        const ssize_t n = ::pread(fd, tail, sizeof tail, from);
        ended = n > 0 && std::string_view(tail, static_cast<size_t>(n)).find("%%EOF") != std::string_view::npos;
    }
    ::close(fd);
    return pdf && ended;
}

}  // namespace

// The ".ppf" is found case-insensitively on a lowercased copy, and its index is used on the
// original path because lowercasing keeps the length. For example "/s/Job 1.PPF" becomes "Job
// 1.pdf" in the private folder. Text after the last ".ppf" is dropped from the PDF name but kept
// in the settings file's source name.
std::string MoveJobToPrivateFolder(std::string& path, AppState& state) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto dot = lower.rfind(".ppf");
    if (dot == std::string::npos) {
        Trace("ERROR - Handler.MoveJobToPrivateFolder -- not a job document : " + path);
        return {};
    }
    std::string pdfName = path.substr(0, dot) + ".pdf";
    // An empty result means no private folder could be made; the job is left in place and the
    // caller gets an empty path.
    std::string folder = startup::CreatPrivateTemp();
    if (folder.empty()) {
        Trace("ERROR - Handler.MoveJobToPrivateFolder -- no private folder, the job stays in " + path);
        return {};
    }
    std::string target = folder + startup::FileNamePart(pdfName);
    // Any file already at the target is removed first, so a job with a repeated name replaces the
    // older copy.
    if (pathExists(target)) {
        ::unlink(target.c_str());
    }
    // A failed move returns before gsPCFPath is touched, so the state keeps the previous job's
    // settings path.
    if (int err = MoveFile(path, target, true); err != 0) {
        Trace("ERROR - Handler.MoveJobToPrivateFolder -- unable to move " + path + " : " +
              std::to_string(err) + " " + std::strerror(err));
        return {};
    }
    // Moving the settings file is best effort. gsPCFPath is set to the private-folder name even
    // when there was no .pcf to move.
    std::string pcfFrom = path.substr(0, dot) + ".pcf" + path.substr(dot + 4);
    std::string pcfTo = ReplaceExtension(target, ".pdf", ".pcf");
    if (pathExists(pcfFrom)) {
        if (pathExists(pcfTo)) {
            ::unlink(pcfTo.c_str());
        }
        MoveFile(pcfFrom, pcfTo, true);
    }
    state.gsPCFPath = pcfTo;
    return target;
}

SpoolIntake::SpoolIntake(Settings& settings, AppState& state, Clock& clock,
                         std::function<void()> deliverFileEnd)
    : settings_(settings), state_(state), clock_(clock), deliverFileEnd_(std::move(deliverFileEnd)) {}

// A missing value is written back as the default, as a REG_DWORD, so the next read finds it.
// Parsing is decimal and ignores trailing text: "4096" gives 4096, "12kb" gives 12, while "abc" or
// "5000000000" fall back to the default with a trace.
uint32_t SpoolIntake::MinTransFileSize() {
    std::string text;
    if (!settings_.ReadRegistryValue(reg::Root::LocalMachine, kMachineKey, "MinTransFileSize", text)) {
        settings_.WriteRegistryValue(reg::Root::LocalMachine, kMachineKey, "MinTransFileSize",
                                     std::to_string(kDefaultMinTransFileSize), reg::REG_DWORD);
        return kDefaultMinTransFileSize;
    }
    try {
        size_t used = 0;
        unsigned long long v = std::stoull(text, &used, 10);
        if (used == 0 || v > 0xFFFFFFFFull) {
            throw std::out_of_range("MinTransFileSize");
        }
        return static_cast<uint32_t>(v);
    } catch (const std::exception&) {
        Trace("frmMain.CheckPPFInSpoolPath -- MinTransFileSize is not a number : " + text);
        return kDefaultMinTransFileSize;
    }
}

// path is rewritten with a trailing slash for the caller. Only the first name returned by the
// listing is looked at. The result is empty when no .ppf is found, when its size cannot be read,
// or when it was deleted as too small.
std::string SpoolIntake::CheckPPFInSpoolPath(std::string& path) {
    const std::string prefix = "frmMain.CheckPPFInSpoolPath -- ";
    Trace("frmMain.CheckPPFInSpoolPath(" + path + ")");
    path = qv::sys::withTrailingSlash(path);
    Trace(prefix + "Scan folder for : " + path + "*.ppf");
    auto names = ListJobFiles(path, ".ppf");
    std::string name = names.empty() ? std::string() : names.front();
    Trace(prefix + "CheckPPFInSpoolPath = " + path + name);
    std::string result;
    if (!name.empty()) {
        Trace(prefix + "PPF file found !");
        std::string ppf = path + name;
        auto size = FileSize(ppf);
        uint32_t threshold = MinTransFileSize();
        // With a threshold of 1000: a 2000-byte file is returned; a 600-byte file holding a whole
        // PDF is also returned; a 600-byte file cut short is deleted along with its .pcf.
        if (size && *size >= static_cast<long long>(threshold)) {
            result = ppf;
        } else if (size && isWholePdf(ppf)) {
            // Deleting it would lose what the user printed.
            Trace(prefix + "PPF kept although its size is below MinTransFileSize = " + std::to_string(threshold) +
                  ": it is a whole PDF document");
            result = ppf;
        } else if (size) {
            std::string limit = std::to_string(threshold);
            if (::unlink(ppf.c_str()) == 0) {
                Trace(prefix + "PPF deleted, file size is below MinTransFileSize = " + limit);
            }
            std::string pcf = ReplaceExtension(ppf, ".ppf", ".pcf");
            if (startup::IsRegularFile(pcf) && ::unlink(pcf.c_str()) == 0) {
                Trace(prefix + "PCF deleted, file size is below MinTransFileSize = " + limit);
            }
        }
    }
    Trace(prefix + "CheckPPFInSpoolPath = " + result);
    return result;
}

// Returns false in every case. Its only effect is to call deliverFileEnd_, when one was given, for
// a settings file that exists with size zero.
bool SpoolIntake::CheckPCFInSpoolPath(const std::string& pcf) {
    const std::string prefix = "frmMain.CheckPCFInSpoolPath -- ";
    Trace("frmMain.CheckPCFInSpoolPath(" + pcf + ")");
    Trace(prefix + "Scan folder for : " + pcf);
    auto size = FileSize(pcf);
    std::string found = size ? startup::FileNamePart(pcf) : std::string();
    Trace("frmMain.CheckPCFInSpoolPath - vsTmp = " + found + " Path = " + pcf);
    Trace(prefix + "CheckPCFInSpoolPath = " + found);
    if (size) {
        Trace(prefix + "PCF file found !");
        Trace("frmMain.CheckPCFInSpoolPath - mg_oFso.GetFile(" + pcf + ") successful");
        if (*size == 0 && deliverFileEnd_) {
            deliverFileEnd_();
        }
    }
    Trace(prefix + "CheckPCFInSpoolPath = False");
    return false;
}

// The file counts as free only if it opens for writing and an exclusive flock can be taken at
// once; the lock is dropped on close. A missing, unwritable or symlinked file, or one another
// process holds with flock, counts as busy.
bool SpoolIntake::IsFileFree(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Moves the claimed document back to its original name, then its .pcf if there is one; the result
// reflects only the document's move.
bool SpoolIntake::Unclaim(const std::string& claimed, const std::string& original) {
    if (MoveFile(claimed, original, true) != 0) {
        return false;
    }
    std::string pcfFrom = ReplaceExtension(claimed, ".ppf", ".pcf");
    if (pathExists(pcfFrom)) {
        MoveFile(pcfFrom, ReplaceExtension(original, ".ppf", ".pcf"), true);
    }
    return true;
}

// On the same file system the move is a rename and needs no space. Otherwise the document plus its
// .pcf must fit: 3000000 and 2000 bytes need 3002000 free. Missing files count as zero, and
// unknown free space fails.
bool SpoolIntake::PrivateFolderHasRoom(const std::string& document, std::string* reason) {
    std::string folder = startup::PrivateTempFolder();
    if (startup::SameFileSystem(document, folder)) {
        return true;
    }
    long long need = FileSize(document).value_or(0) +
                     FileSize(ReplaceExtension(document, ".ppf", ".pcf")).value_or(0);
    auto free = startup::FreeRoomOf(folder);
    if (free && free->bytes >= need) {
        return true;
    }
    if (reason != nullptr) {
        *reason = "not enough free space (" + std::to_string(need) + " bytes needed, " +
                  (free ? std::to_string(free->bytes) : std::string("unknown")) + " free)";
    }
    return false;
}

// The spool prefix and the ".ppf" are removed, then a space, the time stamp and ".ppf" are added,
// every underscore in the result is removed, and the spool folder is put back in front. For
// example "/s/my_doc.ppf" becomes "/s/mydoc <stamp>.ppf". path is set to the claimed name whether
// or not the move succeeds.
bool SpoolIntake::MoveFileInTmpFld(std::string& path) {
    const std::string prefix = "frmMain.MoveFileInTmpFld -- ";
    const std::string& spool = state_.gsSpoolPath;
    std::string name = path.compare(0, spool.size(), spool) == 0 ? path.substr(spool.size()) : path;
    std::string claimed = ReplaceExtension(name, ".ppf", "") + " " + StampText(clock_) + ".ppf";
    claimed.erase(std::remove(claimed.begin(), claimed.end(), '_'), claimed.end());
    claimed = spool + claimed;
    Trace(prefix + "MovingFile \r\nFROM : " + path + "\r\nTO   : " + claimed);

    if (MoveFile(path, claimed, true) != 0) {
        Trace(prefix + "Unable to move the ppf ");
        Trace(prefix + "MoveFileInTmpFld = false ");
        path = claimed;
        return false;
    }
    Trace(prefix + "Able to move the ppf ");

    // The .pcf name comes from the path before the move, and a failure to move it leaves the claim
    // standing, so true is still returned.
    std::string pcfFrom = ReplaceExtension(path, ".ppf", ".pcf");
    std::string pcfTo = ReplaceExtension(claimed, ".ppf", ".pcf");
    // The watcher has already given a late settings file its time to arrive (without
    // holding the thread); one that is still missing is not waited for here.
    int err = MoveFile(pcfFrom, pcfTo, true);
    if (err == 0) {
        Trace(prefix + "MoveFileInTmpFld = true ");
    } else {
        Trace(prefix + "Unable to move the pcf \r\nError Number : " + std::to_string(err));
    }
    path = claimed;
    return true;
}

}  // namespace qv::intake
