#pragma once
// Helpers of the registry tests: a private folder per test, file access, and a
// capture of the diagnostic lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/diag/Diag.h"
#include "platform/registry/Registry.h"

namespace qv::reg::test {

class TempDir {
  public:
    // base: where the folder is made; the system's temporary folder by default.
    explicit TempDir(std::filesystem::path base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "qvreg-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A value of any type with the bytes given.
inline Value raw(std::string name, uint32_t type, std::vector<uint8_t> data) {
    Value v;
    v.name = std::move(name);
    v.type = type;
    v.data = std::move(data);
    return v;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Collects the diagnostic lines while it lives.
class DiagCapture {
  public:
    DiagCapture() {
        qv::diag::setSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~DiagCapture() { qv::diag::setSink({}); }
    DiagCapture(const DiagCapture&) = delete;
    DiagCapture& operator=(const DiagCapture&) = delete;
    std::vector<std::string> lines;
};

inline std::vector<uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

// ASCII text as UTF-16LE bytes, without a byte-order mark.
inline std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace qv::reg::test
