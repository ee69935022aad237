#pragma once
// A snapshot of one registry key's values, in insertion order, rendered as
// aligned text for the progress log. Items are addressed by position (from 1) or
// by the key "N" + value name; like registry names, keys ignore case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/core/RegistryValue.h"

namespace qv {

class RegistryKey {
  public:
    explicit RegistryKey(std::string name = {}) : name_(std::move(name)) {}

    const std::string& Name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Appends a value. A second value with the same name throws std::invalid_argument.
    RegistryValue& Add(std::string_view name, uint32_t type, RegistryData data);
    // By position from 1, or by key "N" + name; std::out_of_range when there is none.
    RegistryValue& Item(int index);
    RegistryValue& Item(std::string_view key);
    const RegistryValue& Item(int index) const;
    const RegistryValue& Item(std::string_view key) const;
    int32_t Count() const { return static_cast<int32_t>(values_.size()); }
    void Remove(int index);
    void Remove(std::string_view key);

    // Enumeration in item order ("for each").
    std::vector<RegistryValue>::const_iterator begin() const { return values_.begin(); }
    std::vector<RegistryValue>::const_iterator end() const { return values_.end(); }

    // The key's name, then per value in ascending ordinal order of the names: CR LF, two
    // spaces, the name cut or padded to width, " = " and the number (REG_DWORD) or the
    // quoted text.
    std::string GetText(int width) const;
    // Ascending ordinal (case-sensitive, by character code) Shell sort.
    static void Sort(std::vector<std::string>& names);
    // Length of the longest value name in characters (0 for an empty key).
    int32_t MaxNameLength() const;

  private:
    int indexOfKey(std::string_view key) const;  // 0-based, -1 when missing
    std::string name_;
    std::vector<RegistryValue> values_;
};

// Length of a UTF-8 text in characters.
size_t textLength(std::string_view text);

}  // namespace qv
