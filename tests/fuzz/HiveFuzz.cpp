// Fuzz target for the hive parser: any bytes (UTF-16 or 8-bit, with or without a
// header) are parsed as a hive and as an import file, the result applied to a key
// tree and written back; the written text must parse again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/KeyTree.h"
#include "platform/registry/RegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t reported = 0;
    const qv::reg::LineReport count = [&](std::string_view) { ++reported; };
    for (bool requireHeader : {false, true}) {
        const qv::reg::RegFile file = qv::reg::parseRegFile(bytes, "fuzz.reg", requireHeader, count);
        qv::reg::KeyNode root;
        for (const auto& section : file.sections)
            qv::reg::applySection(root, section.path, section);
        const std::string text = qv::reg::writeHive(root, qv::reg::Root::CurrentUser);
        const qv::reg::RegFile again = qv::reg::parseRegFile(qv::reg::hiveFileBytes(text), "again.reg", true, {});
        if (!again.sections.empty() && root.subKeys().empty() && root.values().empty())
            std::abort();  // an empty tree was written as something
    }
    return 0;
}
