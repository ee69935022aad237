#include "platform/ini/IniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/diag/Diag.h"
#include "platform/ini/IniDocument.h"

namespace qv::ini {
namespace {

enum class Load { Ok, Missing, Failed };

// Reads the whole file. A missing file is not an error: it reads as empty.
Load loadFile(const std::string& path, std::string& content, struct stat* info = nullptr) {
    content.clear();
    // Non-blocking open: a FIFO in the file's place must not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return Load::Missing;
        }
        qv::diag::report("INI file " + path + " cannot be read: " + std::strerror(errno));
        return Load::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qv::diag::report("INI file " + path + " is not a regular file");
        ::close(fd);
        return Load::Failed;
    }
    if (info) {
        *info = st;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            qv::diag::report("INI file " + path + " cannot be read: " + std::strerror(errno));
            ::close(fd);
            return Load::Failed;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return Load::Ok;
}

IniDocument readDocument(const std::string& path) {
    std::string content;
    if (path.empty() || loadFile(path, content) != Load::Ok) {
        return IniDocument::parse("");
    }
    IniDocument doc = IniDocument::parse(content);
    for (size_t index : doc.malformedLines()) {
        qv::diag::report("INI file " + path + " line " + std::to_string(index + 1) +
                         " skipped (section header without \"]\"): " + doc.lines()[index].text);
    }
    return doc;
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Names and values that would change the file's structure are refused, not written.
bool validWrite(const std::string& path, std::string_view section, std::optional<std::string_view> key,
                std::optional<std::string_view> value) {
    const char* problem = nullptr;
    if (path.empty()) {
        problem = "no file name";
    } else if (hasLineBreakOrNul(section) || section.find(']') != std::string_view::npos) {
        problem = "section name with a line break or \"]\"";
    } else if (key) {
        const std::string_view name = trimBlanks(*key);
        if (name.empty() || hasLineBreakOrNul(name) || name.find('=') != std::string_view::npos ||
            name.front() == '[' || name.front() == ';' || name.front() == '#') {
            problem =
                "key name that is empty or holds a line break, \"=\" or a leading \"[\", \";\" or \"#\"";
        } else if (value && hasLineBreakOrNul(*value)) {
            problem = "value with a line break";
        }
    }
    if (problem) {
        qv::diag::report("INI write to " + path + " refused: " + problem);
        return false;
    }
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Creates a temporary file beside the path that no other writer uses. A new file
// gets the mode the process' umask gives; an existing file's mode is set later.
int createTemporary(const std::string& folder, const std::string& base, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Replaces the file with the text: temporary file in the same folder, fsync, rename.
// Readers see the old file or the new one, never a part. An existing file keeps its
// mode and, where the process may give it (root editing a user's file), its owner.
bool replaceFile(const std::string& path, const std::string& text, const struct stat* old) {
    const mode_t mode = old != nullptr ? (old->st_mode & 07777) : 0;
    const std::string folder = folderOf(path);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp;
    const int fd = createTemporary(folder, base, temp);
    if (fd < 0) {
        qv::diag::report("INI file " + path + " cannot be written: " + std::strerror(errno));
        return false;
    }
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        // Only root may give a file away; anyone else keeps the file as their own.
        (void)::fchown(fd, old->st_uid, old->st_gid);
    }
    bool ok = writeAll(fd, text) && (old == nullptr || ::fchmod(fd, mode) == 0) && ::fsync(fd) == 0;
    const int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        qv::diag::report("INI file " + path + " cannot be written: " + std::strerror(ok ? errno : saved));
        ::unlink(temp.c_str());
        return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Takes the exclusive lock on path + ".lock"; -1 when it cannot be had. The lock file
// lives only while an edit runs (its holder removes it), so a waiter that wakes on a
// file already removed takes the lock again on the file now in its place, and a lock
// file that is still there once its lock is had was left by an editor that died
// (`stale`).
int lockFile(const std::string& path, bool& stale) {
    const std::string lockPath = path + ".lock";
    for (;;) {
        int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        stale = lock >= 0;
        if (lock < 0 && errno == ENOENT) {
            lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        }
        if (lock < 0) {
            qv::diag::report("INI file " + path + " cannot be locked: " + std::strerror(errno));
            return -1;
        }
        while (::flock(lock, LOCK_EX) != 0) {
            if (errno != EINTR) {
                qv::diag::report("INI file " + path + " cannot be locked: " + std::strerror(errno));
                ::close(lock);
                return -1;
            }
        }
        struct stat held {}, named {};
        if (::fstat(lock, &held) == 0 && ::lstat(lockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return lock;
        }
        ::close(lock);
    }
}

// Removes the temporary files (".<name>.<pid>.<n>") an editor of the file left when it
// died: temporaries exist only while their editor holds the lock, which we now hold.
void removeLeftTemporaries(const std::string& path) {
    const std::string folder = folderOf(path);
    const size_t slash = path.rfind('/');
    const std::string prefix = "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string rest = name.substr(prefix.size());
        const size_t dot = rest.find('.');
        const auto digits = [](const std::string& t) {
            return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
        };
        if (dot != std::string::npos && digits(rest.substr(0, dot)) && digits(rest.substr(dot + 1))) {
            ::unlink((folder + "/" + name).c_str());
        }
    }
    ::closedir(dir);
}

// Runs one read-modify-write of the file under its lock, and removes the lock file
// after it, so no ".lock" file is left beside a settings file once the edit is done.
// What a process killed during an edit left (its lock and temporary files) is cleared
// by the next edit, which the dead lock does not hold up.
template <typename Edit>
bool editFile(const std::string& path, Edit edit) {
    bool stale = false;
    const int lock = lockFile(path, stale);
    if (lock < 0) {
        return false;
    }
    if (stale) {
        removeLeftTemporaries(path);
    }
    if (::geteuid() == 0) {
        // Root editing a file in a user's folder gives the lock file to the folder's owner.
        struct stat folder {};
        if (::stat(folderOf(path).c_str(), &folder) == 0) {
            (void)::fchown(lock, folder.st_uid, folder.st_gid);
        }
    }
    std::string content;
    struct stat info {};
    const Load loaded = loadFile(path, content, &info);
    bool ok = loaded != Load::Failed;
    if (ok) {
        IniDocument doc = IniDocument::parse(content);
        // Nothing to change (a key or section that is not there): the file stays as it is.
        if (edit(doc)) {
            ok = replaceFile(path, doc.text(), loaded == Load::Ok ? &info : nullptr);
        }
    }
    ::unlink((path + ".lock").c_str());  // still held: a waiter on it takes the lock anew
    ::close(lock);                      // releases the lock
    return ok;
}

}  // namespace

std::string readString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue) {
    const auto value = readDocument(path).value(section, key);
    if (value) {
        return *value;
    }
    // Like the profile function, the default comes back without trailing blanks.
    while (!defaultValue.empty() && (defaultValue.back() == ' ' || defaultValue.back() == '\t')) {
        defaultValue.remove_suffix(1);
    }
    return std::string(defaultValue);
}

bool writeString(const std::string& path, std::string_view section, std::string_view key,
                 std::optional<std::string_view> value) {
    if (!validWrite(path, section, key, value)) {
        return false;
    }
    return editFile(path, [&](IniDocument& doc) {
        return value ? doc.set(section, key, *value) : doc.removeKey(section, key);
    });
}

bool deleteSection(const std::string& path, std::string_view section) {
    if (!validWrite(path, section, std::nullopt, std::nullopt)) {
        return false;
    }
    return editFile(path, [&](IniDocument& doc) { return doc.removeSection(section); });
}

std::vector<Entry> readSection(const std::string& path, std::string_view section) {
    return readDocument(path).section(section);
}

std::vector<std::string> sectionNames(const std::string& path) {
    return readDocument(path).sectionNames();
}

}  // namespace qv::ini
