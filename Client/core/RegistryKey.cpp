/*
 * Holds a named list of values in insertion order, found by position from 1 or by a
 * case-insensitive "N" + name key, and renders them sorted by name as aligned text. Lengths and
 * cuts count UTF-8 characters, not bytes, so padding lines up for non-ASCII names.
 */
#include "Client/core/RegistryKey.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include "platform/text/AsciiCase.h"

namespace qv {
namespace {

using text::equalsNoCase;

// UTF-8 continuation bytes have the form 10xxxxxx.
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The text cut or padded with spaces to exactly width characters.
std::string fitted(std::string_view text, size_t width) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isContinuation(text[i])) {
            if (chars == width) {
                break;
            }
            ++chars;
        }
        out += text[i];
    }
    // Here chars is at most width, so the subtraction cannot wrap: a short name is padded out and
    // a long one is cut.
    out.append(width - chars, ' ');
    return out;
}

}  // namespace

size_t textLength(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !isContinuation(c); }));
}

RegistryValue& RegistryKey::Add(std::string_view name, uint32_t type, RegistryData data) {
    // Building the key form makes Add check duplicates with the same case-insensitive match as
    // Item, so "Path" and "PATH" clash.
    std::string key = "N" + std::string(name);
    if (indexOfKey(key) >= 0) {
        throw std::invalid_argument("the key " + name_ + " already holds a value named \"" +
                                    std::string(name) + "\"");
    }
    RegistryValue v;
    v.name_ = std::string(name);
    v.type_ = type;
    v.data_ = std::move(data);
    values_.push_back(std::move(v));
    return values_.back();
}

int RegistryKey::indexOfKey(std::string_view key) const {
    // Text not starting with N or n is not a key, so a bare value name is never found.
    if (key.empty() || (key.front() != 'N' && key.front() != 'n')) {
        return -1;
    }
    std::string_view name = key.substr(1);
    for (size_t i = 0; i < values_.size(); ++i) {
        if (equalsNoCase(values_[i].name_, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

RegistryValue& RegistryKey::Item(int index) {
    return const_cast<RegistryValue&>(static_cast<const RegistryKey&>(*this).Item(index));
}

RegistryValue& RegistryKey::Item(std::string_view key) {
    return const_cast<RegistryValue&>(static_cast<const RegistryKey&>(*this).Item(key));
}

const RegistryValue& RegistryKey::Item(int index) const {
    // Positions run from 1 to Count(), so 0 throws.
    if (index < 1 || index > Count()) {
        throw std::out_of_range("no value at position " + std::to_string(index) + " of the key " + name_);
    }
    return values_[static_cast<size_t>(index - 1)];
}

const RegistryValue& RegistryKey::Item(std::string_view key) const {
    int i = indexOfKey(key);
    if (i < 0) {
        throw std::out_of_range("no value with the key \"" + std::string(key) + "\" in the key " + name_);
    }
    return values_[static_cast<size_t>(i)];
}

void RegistryKey::Remove(int index) {
    // Item throws std::out_of_range before anything is erased.
    Item(index);  // checks the position
    values_.erase(values_.begin() + (index - 1));
}

void RegistryKey::Remove(std::string_view key) {
    Item(key);  // checks the key
    // indexOfKey runs again to get the 0-based position that Item found.
    values_.erase(values_.begin() + indexOfKey(key));
}

void RegistryKey::Sort(std::vector<std::string>& names) {
    // std::string compares by unsigned character code: upper case sorts before lower case.
    const size_t n = names.size();
    // Gaps halve from n/2 down to 1, and the last pass with gap 1 is a plain insertion sort, so
    // the result is fully ordered. Example: {"b","B","a"} becomes {"B","a","b"}.
    for (size_t gap = n / 2; gap > 0; gap /= 2) {
        for (size_t i = gap; i < n; ++i) {
            std::string moving = std::move(names[i]);
            size_t j = i;
            while (j >= gap && moving < names[j - gap]) {
                names[j] = std::move(names[j - gap]);
                j -= gap;
            }
            names[j] = std::move(moving);
        }
    }
}

int32_t RegistryKey::MaxNameLength() const {
    size_t longest = 0;
    for (const auto& v : values_) {
        longest = std::max(longest, textLength(v.name_));
    }
    return static_cast<int32_t>(longest);
}

std::string RegistryKey::GetText(int width) const {
    // A negative width counts as zero, which fitted turns into an empty name column.
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    std::vector<std::string> names;
    names.reserve(values_.size());
    for (const auto& v : values_) {
        names.push_back(v.name_);
    }
    Sort(names);

    std::string text = name_;
    for (const auto& name : names) {
        // Add forbids names that differ only in case, so each sorted name finds its own value
        // here.
        const RegistryValue& v = Item("N" + name);
        std::string line = "  " + fitted(name, w);
        if (v.ValueType() == reg::REG_DWORD) {
            // dataText is the number for REG_DWORD; other types are quoted, and quotes inside the
            // text are not escaped.
            line += " = " + v.dataText();
        } else {
            line += " = \"" + v.dataText() + "\"";
        }
        text += "\r\n" + line;
    }
    return text;
}

}  // namespace qv
