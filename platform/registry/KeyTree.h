#pragma once
// One hive in memory: a tree of keys, each with its values in stored order. Names
// compare without regard to case; a key or value keeps the spelling it was first
// written with.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/Registry.h"

namespace qv::reg {

// Splits a key path at its backslashes; empty parts ("a\\b", a leading or a
// trailing backslash) are dropped.
std::vector<std::string_view> splitKeyPath(std::string_view path);

// The limits of the registry: key names of at most 255 characters, value names of
// at most 16383, keys at most 512 levels deep.
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
constexpr size_t kMaxKeyDepth = 512;

// True when a key or value name can be stored in a hive file: UTF-8 without
// line breaks or NUL, within the length limit (a key name also not empty and
// without a backslash).
bool isStorableName(std::string_view name, bool keyName);

// True when every part of a key path is a storable key name and the path is
// within the depth limit.
bool isStorablePath(std::string_view path);

class KeyNode {
  public:
    explicit KeyNode(std::string name = {}) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    const std::vector<Value>& values() const { return values_; }
    const std::vector<std::unique_ptr<KeyNode>>& subKeys() const { return subKeys_; }

    KeyNode* child(std::string_view name) const;
    // The key at path below this one, or nullptr.
    KeyNode* find(std::string_view path);
    const KeyNode* find(std::string_view path) const;
    // The key at path, created (with the keys above it) when missing.
    KeyNode& create(std::string_view path);
    // Removes the key at path with everything below it; false when it is missing.
    bool remove(std::string_view path);

    const Value* value(std::string_view name) const;
    // Sets a value; an existing value keeps the spelling of its name.
    void setValue(const Value& v);
    bool removeValue(std::string_view name);

  private:
    void reindex();

    std::string name_;
    std::vector<Value> values_;
    std::vector<std::unique_ptr<KeyNode>> subKeys_;
    // Folded name -> position, so large keys are searched without a scan.
    std::unordered_map<std::string, size_t> valueIndex_;
    std::unordered_map<std::string, size_t> subKeyIndex_;
};

}  // namespace qv::reg
