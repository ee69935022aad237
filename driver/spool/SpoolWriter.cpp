#include "driver/spool/SpoolWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/spool/SpoolNames.h"
#include "platform/system/Environment.h"
#include "platform/text/AsciiCase.h"

namespace qv::drv {

using qv::bus::Message;

namespace {

// Records are gathered into a buffer of 256 KiB, and every write but the last covers whole
// 64 KiB blocks of the file: the page cache then takes each block as one large folio,
// which is much cheaper than page-aligned writes at other offsets (those measured slower
// than copying everything). Four blocks a write rather than one: the per-write cost in
// the kernel showed in the rate of small records; 1 MiB measured slower again. A record that completes a block with a large share of its
// own bytes goes out in one writev together with what is gathered, so that share is
// never copied; only what follows the block boundary is gathered. Small completions are
// copied: a second iovec costs more than a short memcpy.
constexpr size_t kBufferSize = 256 * 1024;
constexpr size_t kMinDirect = kBufferSize / 4;

// A hidden part is live while its writer holds the lock on it. One left by a killed
// host is removed here, so it never pushes later names along.
bool livePart(const std::string& part) {
    const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno != ENOENT;
    bool live = true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody writes it: removed, unless the name meanwhile belongs to a new file.
        struct stat held {
        }, now{};
        if (::fstat(fd, &held) == 0 && ::lstat(part.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
            held.st_dev == now.st_dev && S_ISREG(now.st_mode))
            live = ::unlink(part.c_str()) != 0;
        else
            live = ::lstat(part.c_str(), &now) == 0;
    }
    ::close(fd);
    return live;
}

bool pathTaken(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 || livePart(hiddenPartPath(p));
}

// The extension of a job file (".ppf" or ".pcf", any case), or empty.
std::string_view pairExtension(std::string_view path) {
    if (path.size() < 4)
        return {};
    std::string_view ext = path.substr(path.size() - 4);
    if (qv::text::equalsNoCase(ext, ".ppf") || qv::text::equalsNoCase(ext, ".pcf"))
        return ext;
    return {};
}

// The other file of a job's pair, in the same case ("job.ppf" -> "job.pcf").
std::string sibling(const std::string& path) {
    std::string other = path;
    char& c = other[other.size() - 2];
    c = (c == 'p') ? 'c' : (c == 'P') ? 'C' : (c == 'c') ? 'p' : 'P';
    return other;
}

// True when path is the other file of the pair first was sent for: the same name with
// the other of ".ppf" and ".pcf".
bool completesPair(const std::string& first, const std::string& path) {
    const std::string_view a = pairExtension(first), b = pairExtension(path);
    return !a.empty() && !b.empty() && first.size() == path.size() && !qv::text::equalsNoCase(a, b) &&
           first.compare(0, first.size() - 4, path, 0, path.size() - 4) == 0;
}

// A job file's name is taken when it or the other file of its pair is: a document and
// its settings file always get the same name.
bool pairTaken(const std::string& p) {
    return pathTaken(p) || (!pairExtension(p).empty() && pathTaken(sibling(p)));
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes both pieces, resuming after short writes.
bool writeAll2(int fd, const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
    while (an > 0) {
        iovec iov[2] = {{const_cast<uint8_t*>(a), an}, {const_cast<uint8_t*>(b), bn}};
        ssize_t w = ::writev(fd, iov, bn > 0 ? 2 : 1);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        const size_t done = static_cast<size_t>(w);
        if (done < an) {
            a += done;
            an -= done;
            continue;
        }
        b += done - an;
        bn -= done - an;
        an = 0;
    }
    return writeAll(fd, b, bn);
}

// Publishes the hidden file under the final name without replacing anything.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the no-replace rename: link() never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// The size text of a version-1 begin, read as a signed 32-bit number (saturating).
int32_t sizeFromText(std::string_view text) {
    int64_t v = 0;
    for (char c : text) {
        v = v * 10 + (c - '0');
        if (v > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

SpoolWriter::SpoolWriter(const DriverSettings& settings, Identity who, Notifier& notifier,
                         UpdateRunner& updates, TraceLog& log)
    : settings_(settings), who_(std::move(who)), notifier_(notifier), updates_(updates), log_(log) {}

SpoolWriter::~SpoolWriter() {
    abandon("the driver is unloaded");
}

void SpoolWriter::beginV1(std::string_view name, std::string_view sizeText) {
    const int32_t size = sizeFromText(sizeText);
    begin(name, static_cast<uint32_t>(size), static_cast<uint32_t>(size * 0.05), false);
    tracef(
        log_,
        "FileHandle=%ld, Package Header= %.*s,%.*s, file name =%s, file size data=%.*s, file size value=%ld",
        static_cast<long>(fd_), static_cast<int>(name.size()), name.data(), static_cast<int>(sizeText.size()),
        sizeText.data(), final_.c_str(), static_cast<int>(sizeText.size()), sizeText.data(),
        static_cast<long>(size));
}

void SpoolWriter::beginV2(std::string_view name, uint32_t size, bool update) {
    begin(name, size, static_cast<uint32_t>(size * 0.05), update);
    tracef(log_, "FileHandle=%ld, file name =%s, file size value=%ld", static_cast<long>(fd_), final_.c_str(),
           static_cast<long>(size));
}

void SpoolWriter::begin(std::string_view name, uint32_t size, uint32_t threshold, bool update) {
    if (fd_ >= 0)
        abandon("a new file begins");
    final_.clear();
    update_ = update;
    std::string why;
    std::string target;
    if (!isPlainFileName(name, &why)) {
        tracef(log_, "File name refused (%s): [%.*s]", why.c_str(), static_cast<int>(name.size()),
               name.data());
    } else if (update) {
        // An update file never touches the installed one here: it is kept under a
        // hidden name until its signature is checked, and only then renamed over it.
        if (!settings_.updatesAllowed()) {
            tracef(log_, "Update file %.*s refused: updates are not allowed on this machine (AllowUpdates)",
                   static_cast<int>(name.size()), name.data());
        } else {
            target = settings_.installPath();
            if (target.empty() || target.back() != '/')
                target += '/';
            target += name;
            updateName_ = name;
        }
    } else {
        target = getSpoolFileName(settings_, name, who_);
        pairedWith_.clear();
        // The second file of a pair from this connection takes the name its first got.
        if (completesPair(pair_.wanted, target))
            pairedWith_ = pair_.given.substr(0, pair_.given.size() - 4) + target.substr(target.size() - 4);
        const size_t slash = target.rfind('/');
        std::string unsafe;
        if (slash != std::string::npos && !qv::sys::isOwnFolder(target.substr(0, slash + 1), &unsafe)) {
            tracef(log_, "Spool folder refused: %s", unsafe.c_str());
            target.clear();
        }
    }
    if (!target.empty())
        createHidden(target, update);
    notifier_.post(Message::FileBegin, size, 0);
    counter_ = 0;
    threshold_ = threshold;
}

bool SpoolWriter::createStaged(const std::string& target) {
    const size_t slash = target.rfind('/');
    std::string staged = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".qvupdate-XXXXXX";
    int fd = ::mkostemp(staged.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        tracef(log_, "Cannot create %s: %s", staged.c_str(), std::strerror(errno));
        return false;
    }
    wanted_ = target;
    receiveInto(fd, staged, target);
    return true;
}

void SpoolWriter::receiveInto(int fd, const std::string& part, const std::string& final) {
    fd_ = fd;
    part_ = part;
    final_ = final;
    if (!buffer_)
        buffer_.reset(new uint8_t[kBufferSize]);
    buffered_ = 0;
}

bool SpoolWriter::createHidden(const std::string& target, bool update) {
    if (update)
        return createStaged(target);
    wanted_ = target;
    const mode_t mode = 0600;  // what the user sent is theirs alone
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name;
        if (!pairedWith_.empty() && !pathTaken(pairedWith_)) {
            name = pairedWith_;
        } else {
            if (!pairedWith_.empty())
                tracef(log_, "%s is taken: the settings file cannot take its document's name",
                       pairedWith_.c_str());
            pairedWith_.clear();
            name = makeUniqueFileName(target, pairTaken);
        }
        if (name.empty()) {
            tracef(log_, "No free file name for %s", target.c_str());
            return false;
        }
        std::string part = hiddenPartPath(name);
        int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 && !holdPart(fd, part)) {
            ::close(fd);
            continue;  // taken for a stale part in the instant before the lock: a new one
        }
        if (fd >= 0) {
            receiveInto(fd, part, name);
            return true;
        }
        if (errno != EEXIST) {
            tracef(log_, "Cannot create %s: %s", part.c_str(), std::strerror(errno));
            return false;
        }
    }
    return false;
}

// The writer holds an exclusive lock on its hidden part for the whole transfer: that
// is how others tell a live transfer from what a killed host left behind.
bool SpoolWriter::holdPart(int fd, const std::string& part) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat held {
    }, now{};
    return ::fstat(fd, &held) == 0 && ::lstat(part.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
           held.st_dev == now.st_dev;
}

bool SpoolWriter::flush() {
    if (buffered_ == 0)
        return true;
    bool ok = writeAll(fd_, buffer_.get(), buffered_);
    buffered_ = 0;
    return ok;
}

bool SpoolWriter::writeBytes(const uint8_t* bytes, size_t count) {
    if (fd_ < 0)
        return false;
    const size_t toBlockEnd = kBufferSize - buffered_;
    if (count >= toBlockEnd && toBlockEnd >= kMinDirect) {
        // What is gathered and the record up to its last block boundary, straight from the record.
        const size_t direct = (buffered_ + count) / kBufferSize * kBufferSize - buffered_;
        const bool ok = writeAll2(fd_, buffer_.get(), buffered_, bytes, direct);
        buffered_ = count - direct;
        std::memcpy(buffer_.get(), bytes + direct, buffered_);
        return ok;
    }
    while (count > 0) {
        const size_t take = std::min(count, kBufferSize - buffered_);
        std::memcpy(buffer_.get() + buffered_, bytes, take);
        buffered_ += take;
        bytes += take;
        count -= take;
        if (buffered_ == kBufferSize && !flush())
            return false;
    }
    return true;
}

void SpoolWriter::writeFailed() {
    tracef(log_, "Couldn't Write file");
    discard();
}

bool SpoolWriter::append(const uint8_t* bytes, size_t count, int version) {
    counter_ += static_cast<uint32_t>(count);
    if (counter_ > threshold_) {
        notifier_.post(Message::FileFlow, counter_, 0);
        counter_ = 0;
    }
    if (!writeBytes(bytes, count)) {
        writeFailed();
        if (version != 1)
            update_ = false;
        return false;
    }
    if (!log_.enabled())
        return true;
    if (version == 1)
        tracef(log_, "Bytes typed=%dB, dwNBytesWritten=%d bytes", static_cast<int>(count),
               static_cast<int>(count));
    else
        tracef(log_, "dwNBytesTobeWritten=%dB, dwNBytesWritten=%d bytes", static_cast<int>(count),
               static_cast<int>(count));
    return true;
}

void SpoolWriter::finishV1() {
    notifier_.post(Message::FileEnd, 0, 0);
    if (fd_ >= 0)
        closeAndPublish();
}

bool SpoolWriter::finishV2(const uint8_t* bytes, size_t count) {
    if (!update_)
        notifier_.post(Message::FileEnd, 0, static_cast<int32_t>(count));
    bool ok = writeBytes(bytes, count);
    if (!ok) {
        writeFailed();
    } else {
        tracef(log_, "dwNBytesTobeWritten=%dB, dwNBytesWritten=%d bytes", static_cast<int>(count),
               static_cast<int>(count));
        ok = closeAndPublish();
    }
    if (update_) {
        // Only a complete update file is ever handed on (and run once its signature holds).
        if (ok) {
            const std::string staged = part_;
            part_.clear();
            updates_.updateReceived(updateName_, staged, final_);
        } else {
            tracef(log_, "The update file is incomplete; the updater is not run");
        }
    }
    update_ = false;
    return ok;
}

bool SpoolWriter::closeAndPublish() {
    bool ok = flush();
    if (::close(fd_) != 0)
        ok = false;
    fd_ = -1;
    if (!ok) {
        tracef(log_, "Couldn't Write file");
        ::unlink(part_.c_str());
        final_.clear();
        return false;
    }
    if (update_)
        return true;  // stays staged for the signature check
    for (int attempt = 0; attempt < 100; ++attempt) {
        int err = renameNoReplace(part_, final_);
        if (err == 0) {
            notePublished();
            return true;
        }
        if (err != EEXIST) {
            tracef(log_, "Cannot publish %s: %s", final_.c_str(), std::strerror(err));
            break;
        }
        // Someone took the name while the file was written: take the next free one.
        final_ = makeUniqueFileName(wanted_, pairTaken);
        if (final_.empty())
            break;
    }
    ::unlink(part_.c_str());
    final_.clear();
    return false;
}

void SpoolWriter::notePublished() {
    if (pairExtension(final_).empty()) {
        pair_ = {};
    } else if (!pairedWith_.empty() && final_ == pairedWith_) {
        pair_ = {};  // the pair is complete
    } else {
        pair_.wanted = wanted_;
        pair_.given = final_;
    }
    pairedWith_.clear();
}

void SpoolWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(part_.c_str());
    }
    buffered_ = 0;
    final_.clear();
}

void SpoolWriter::abandon(const char* why) {
    if (fd_ < 0)
        return;
    tracef(log_, "Unfinished file %s removed: %s", final_.c_str(), why);
    discard();
    update_ = false;
}

}  // namespace qv::drv
