/*
 * Implements the client-core test helpers declared in CoreTestSupport.h: a self-removing temporary
 * folder, whole-file reading and writing, a CR LF line splitter, and hive paths inside one folder.
 * They hold no shared state, and each call stands alone.
 */
#include "CoreTestSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv::test {

TempDir::TempDir() {
    // mkdtemp needs a writable template, which the string's data() gives. The folder is created in
    // the system temporary folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-core-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content, unsigned mode) {
    // trunc replaces any earlier content. The stream is closed before chmod, and chmod is not
    // masked by the umask, so the final mode is exactly mode.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling link counts as missing here.
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each CR LF ends one line. For example, "a\r\nb" gives {"a","b"}, and "\r\n\r\n" gives
    // {"",""}.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    // Text after the last CR LF forms a final line. A trailing CR LF adds no empty line, so
    // "a\r\n" gives {"a"}.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

reg::HiveLocations hivesIn(const std::string& folder) {
    reg::HiveLocations where;
    where.user = folder + "/user.reg";
    where.machine = folder + "/machine.reg";
    where.config = folder + "/config.reg";
    return where;
}

}  // namespace qv::test
