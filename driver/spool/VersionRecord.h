#pragma once
// The file version of a program of ours. Our programs carry a version record: the
// text "QVFILEVERSION=" followed by major.minor.build.revision (each 0-65535) and a
// NUL, compiled into the binary, e.g.
//   [[gnu::used]] static const char kVersionRecord[] = "QVFILEVERSION=6.0.0.1";
// A file without such a record has no version.
#include <cstdint>
#include <optional>
#include <string>

namespace qv::drv {

struct FileVersion {
    uint32_t high = 0;  // major << 16 | minor
    uint32_t low = 0;   // build << 16 | revision
};

std::optional<FileVersion> readFileVersion(const std::string& path);

}  // namespace qv::drv
