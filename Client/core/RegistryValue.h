#pragma once
// One value of a registry-key snapshot: its name, its type code and its data (a
// number for REG_DWORD, text otherwise). Name and type are set by RegistryKey.
#include <cstdint>
#include <string>
#include <variant>

#include "platform/registry/Registry.h"

namespace qv {

using RegistryData = std::variant<std::string, uint32_t>;

// The data of a stored value as text: REG_SZ/REG_EXPAND_SZ their text, REG_DWORD
// the decimal number, any other type its bytes up to the first NUL.
std::string registryDataText(const reg::Value& value);

class RegistryValue {
  public:
    const std::string& Name() const { return name_; }
    uint32_t ValueType() const { return type_; }
    const RegistryData& ValueData() const { return data_; }
    void setValueData(RegistryData data) { data_ = std::move(data); }
    // The data as text (a number in decimal).
    std::string dataText() const;

  private:
    friend class RegistryKey;
    std::string name_;
    uint32_t type_ = reg::REG_NONE;
    RegistryData data_;
};

}  // namespace qv
