// Fuzz target for a job settings file reaching the printer-property library: the
// input is a settings file; each of its sections is read as DEVMODE keys and turned
// into job options for a printer whose answers come from the input too.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/IniDocument.h"
#include "platform/tiller/DevMode.h"

namespace {

// Stands in for a printer whose answers come from a hash of the fuzz input and the question asked.
// The same input therefore always gets the same answers, and the fuzzer can steer every branch of
// toJobOptions.
class FuzzedPrinter final : public qv::tiller::Capabilities {
  public:
    explicit FuzzedPrinter(std::string_view seed) : seed_(seed) {}
    qv::tiller::Support check(const std::string& option, const std::string& value) const override {
        // The hash modulo 3 picks one of the three Support outcomes for each option and value
        // pair.
        switch (mix(option + value) % 3) {
            case 0:
                return qv::tiller::Support::Supported;
            case 1:
                return qv::tiller::Support::Unsupported;
            default:
                return qv::tiller::Support::Unknown;
        }
    }
    std::vector<std::string> values(const std::string& option) const override {
        std::vector<std::string> v;
        // Gives zero to four values. Each is chosen from kNames by hashing the option with its
        // index, so repeats and the empty name can both occur.
        const size_t n = mix(option) % 5;
        static const char* const kNames[] = {"tray-1",
                                             "manual",
                                             "auto",
                                             "iso_a4_210x297mm",
                                             "na_letter_8.5x11in",
                                             "custom_min_10x10mm",
                                             "custom_max_1000x1000mm",
                                             "main",
                                             ""};
        for (size_t i = 0; i < n; ++i)
            v.emplace_back(kNames[mix(option + std::to_string(i)) % 9]);
        return v;
    }
    // An odd hash accepts the size and an even one rejects it.
    bool acceptsCustomSize(int width, int length) const override {
        return mix(std::to_string(width) + "x" + std::to_string(length)) & 1;
    }

  private:
    // Folds in at most the first 64 bytes of the seed, then every byte of s, each one XORed in and
    // then multiplied. Using unsigned char stops high bytes from sign-extending, and the 64-byte
    // cap keeps each call cheap on large inputs.
    size_t mix(const std::string& s) const {
        size_t h = 1469598103934665603ull;
        for (char c : seed_.substr(0, 64))
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    }
    // A view into the fuzzer's input buffer, which stays valid because the printer lives only for
    // one call.
    std::string_view seed_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qv::ini::IniDocument doc = qv::ini::IniDocument::parse(text);
    const FuzzedPrinter printer(text);
    for (const std::string& name : doc.sectionNames()) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [key, value] : doc.section(name))
            entries.emplace_back(key, value);
        std::vector<std::string> problems, dropped;
        // The target checks only that parsing and conversion finish without crashing or tripping a
        // sanitizer; the problem lists are not inspected.
        const qv::tiller::DevMode dm = qv::tiller::parseDevMode(entries, &problems);
        (void)qv::tiller::toJobOptions(dm, printer, &dropped);
    }
    return 0;
}
