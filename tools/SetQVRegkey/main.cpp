// SetQVRegkey: merges a registry file into the hives.
//   SetQVRegkey /REGFILE=<path of the .reg file>
// A path with spaces may arrive split over several arguments; they are joined with
// single spaces. Exit status 0 on success; otherwise one line on standard error.
// Lines of the file that cannot be read are skipped, each with a line on standard
// error, and everything else is imported, as regedit does; the exit status then
// says that the file did not come in whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/diag/Diag.h"
#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

namespace {

constexpr std::string_view kSwitch = "/REGFILE=";

enum Exit { kOk = 0, kUsage = 1, kCannotRead = 2, kNoHeader = 3, kWriteFailed = 4, kLinesSkipped = 5 };

int fail(int code, const std::string& line) {
    std::fprintf(stderr, "SetQVRegkey: %s\n", line.c_str());
    return code;
}

// A registry file bigger than this could not make a hive that readers accept.
constexpr off_t kMaxFileSize = 64 << 20;

// Reads a regular file of sensible size; a FIFO or a device is refused without
// waiting on it (EINVAL), as is a larger file (EFBIG).
bool readFile(const std::string& path, std::string& out, int& err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        err = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        ::close(fd);
        return false;
    }
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 || out.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxFileSize)) {
            err = n < 0 ? errno : EFBIG;
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string arg;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            arg += ' ';
        }
        arg += argv[i];
    }
    const bool hasSwitch =
        arg.size() >= kSwitch.size() && strncasecmp(arg.c_str(), kSwitch.data(), kSwitch.size()) == 0;
    std::string path = hasSwitch ? arg.substr(kSwitch.size()) : std::string();
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
        path = path.substr(1, path.size() - 2);
    }
    if (path.empty()) {
        return fail(kUsage, "usage: SetQVRegkey /REGFILE=<registry file>");
    }

    std::string bytes;
    int err = 0;
    if (!readFile(path, bytes, err)) {
        const std::string why = err == EINVAL ? "not a regular file"
                                : err == EFBIG ? "larger than 64 MiB"
                                               : std::strerror(err);
        return fail(kCannotRead, "cannot read " + path + ": " + why);
    }
    qv::diag::setSink([](std::string_view line) {
        std::fprintf(stderr, "SetQVRegkey: %.*s\n", static_cast<int>(line.size()), line.data());
    });
    const auto file =
        qv::reg::parseRegFile(bytes, path, true, [](std::string_view line) { qv::diag::report(line); });
    if (!file.hasHeader) {
        return fail(kNoHeader, path +
                                   " is not a registry file (no \"Windows Registry Editor Version 5.00\" or "
                                   "\"REGEDIT4\" header)");
    }
    qv::reg::HiveRegistry registry;
    if (registry.import(file) != qv::reg::kSuccess) {
        return fail(kWriteFailed, "cannot write the registry hives for " + path);
    }
    if (file.unreadLines > 0) {
        return fail(kLinesSkipped, path + ": " + std::to_string(file.unreadLines) +
                                       (file.unreadLines == 1 ? " line could not be read and was" : " lines could not be read and were") +
                                       " left out; the rest was imported");
    }
    return kOk;
}
