/*
 * Turns registry data into display text, both for a value read straight from the registry and for
 * a snapshot value that holds its data as either a number or text.
 */
#include "Client/core/RegistryValue.h"

#include <algorithm>

namespace qv {

std::string registryDataText(const reg::Value& value) {
    switch (value.type) {
        case reg::REG_SZ:
            return value.asText();
        case reg::REG_EXPAND_SZ:
            return value.asExpandedText();
        case reg::REG_DWORD:
            return std::to_string(value.asDword());
        default: {
            // Any other type is read as bytes up to the first NUL, or as all its bytes when none
            // is NUL; for example, bytes 'a','b',0,'c' give "ab".
            auto nul = std::find(value.data.begin(), value.data.end(), uint8_t{0});
            return std::string(value.data.begin(), nul);
        }
    }
}

std::string RegistryValue::dataText() const {
    if (const auto* n = std::get_if<uint32_t>(&data_)) {
        return std::to_string(*n);
    }
    return std::get<std::string>(data_);
}

}  // namespace qv
