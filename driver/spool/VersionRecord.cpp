/*
 * Finds a version record in a file: the marker "QVFILEVERSION=" followed by four dot-separated
 * decimal numbers and a NUL. The file is read in 1 MiB chunks, and a short tail is carried over
 * between them. The first record that parses wins; otherwise, or when the file cannot be opened,
 * the result is nullopt.
 */
#include "driver/spool/VersionRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace qv::drv {

namespace {
constexpr std::string_view kMarker = "QVFILEVERSION=";
constexpr size_t kChunk = 1 << 20;
constexpr size_t kRecordMax = 64;  // marker plus "65535.65535.65535.65535" and its NUL

std::optional<FileVersion> parse(std::string_view text) {
    uint32_t part[4] = {};
    size_t i = 0;
    for (int k = 0; k < 4; ++k) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return std::nullopt;
        uint32_t v = 0;
        // Each part is checked against 65535 after every digit, so v*10 never overflows; leading
        // zeros are accepted.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + static_cast<uint32_t>(text[i] - '0');
            if (v > 65535)
                return std::nullopt;
            ++i;
        }
        part[k] = v;
        if (k < 3) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i >= text.size() || text[i] != '\0')
        return std::nullopt;
    return FileVersion{part[0] << 16 | part[1], part[2] << 16 | part[3]};
}
}  // namespace

std::optional<FileVersion> readFileVersion(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::vector<char> buf(kChunk + kRecordMax);
    size_t kept = 0;
    std::optional<FileVersion> found;
    for (;;) {
        ssize_t n = ::read(fd, buf.data() + kept, kChunk);
        // A read error ends the scan just as end of file does.
        if (n <= 0)
            break;
        size_t have = kept + static_cast<size_t>(n);
        std::string_view view(buf.data(), have);
        for (size_t pos = view.find(kMarker); pos != std::string_view::npos;
             pos = view.find(kMarker, pos + 1)) {
            // A marker followed by text that does not parse is skipped, and the search resumes one
            // byte after it.
            if (auto v = parse(view.substr(pos + kMarker.size(), kRecordMax))) {
                found = v;
                break;
            }
        }
        if (found)
            break;
        // Keep the tail, in case a record straddles two reads.
        kept = std::min(have, kRecordMax);
        std::memmove(buf.data(), buf.data() + have - kept, kept);
    }
    ::close(fd);
    return found;
}

}  // namespace qv::drv
