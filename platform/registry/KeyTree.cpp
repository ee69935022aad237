/*
 * Keeps a registry key tree in memory. Each node owns its subkeys and values in insertion order
 * and indexes both by folded name, so lookups ignore case while stored names keep their spelling.
 * Every erase shifts positions and is followed by reindex, while each append adds its index entry
 * under the new position.
 */
#include "platform/registry/KeyTree.h"

#include <cstddef>

#include "platform/registry/TextCodec.h"

namespace qv::reg {

std::vector<std::string_view> splitKeyPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t cut = path.find('\\');
        const std::string_view part = path.substr(0, cut);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (cut == std::string_view::npos) {
            break;
        }
        path.remove_prefix(cut + 1);
    }
    return parts;
}

bool isStorableName(std::string_view name, bool keyName) {
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return false;
    }
    if (keyName && (name.empty() || name.find('\\') != std::string_view::npos)) {
        return false;
    }
    size_t chars = 0;
    for (char c : name) {
        // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so é, stored as two
        // bytes, counts as one. Malformed input is rejected afterwards by isValidUtf8.
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return chars <= (keyName ? kMaxKeyNameChars : kMaxValueNameChars) && isValidUtf8(name);
}

bool isStorablePath(std::string_view path) {
    const auto parts = splitKeyPath(path);
    // An empty path has zero parts and passes.
    if (parts.size() > kMaxKeyDepth) {
        return false;
    }
    for (std::string_view part : parts) {
        if (!isStorableName(part, true)) {
            return false;
        }
    }
    return true;
}

KeyNode* KeyNode::child(std::string_view name) const {
    const auto it = subKeyIndex_.find(foldName(name));
    return it != subKeyIndex_.end() ? subKeys_[it->second].get() : nullptr;
}

// Rebuilds both maps from the current positions; it is needed after an erase, since every later
// element moves down by one.
void KeyNode::reindex() {
    valueIndex_.clear();
    for (size_t i = 0; i < values_.size(); ++i) {
        valueIndex_.emplace(foldName(values_[i].name), i);
    }
    subKeyIndex_.clear();
    for (size_t i = 0; i < subKeys_.size(); ++i) {
        subKeyIndex_.emplace(foldName(subKeys_[i]->name_), i);
    }
}

KeyNode* KeyNode::find(std::string_view path) {
    // An empty path returns this node itself.
    KeyNode* at = this;
    for (std::string_view part : splitKeyPath(path)) {
        at = at->child(part);
        if (at == nullptr) {
            return nullptr;
        }
    }
    return at;
}

const KeyNode* KeyNode::find(std::string_view path) const {
    return const_cast<KeyNode*>(this)->find(path);
}

KeyNode& KeyNode::create(std::string_view path) {
    KeyNode* at = this;
    for (std::string_view part : splitKeyPath(path)) {
        KeyNode* next = at->child(part);
        if (next == nullptr) {
            // The index entry is added before push_back, so it holds the new element's position.
            at->subKeyIndex_.emplace(foldName(part), at->subKeys_.size());
            at->subKeys_.push_back(std::make_unique<KeyNode>(std::string(part)));
            next = at->subKeys_.back().get();
        }
        at = next;
    }
    return *at;
}

bool KeyNode::remove(std::string_view path) {
    auto parts = splitKeyPath(path);
    // No parts would mean the node itself, which cannot remove itself.
    if (parts.empty()) {
        return false;
    }
    const std::string_view last = parts.back();
    parts.pop_back();
    KeyNode* parent = this;
    for (std::string_view part : parts) {
        parent = parent->child(part);
        if (parent == nullptr) {
            return false;
        }
    }
    const auto it = parent->subKeyIndex_.find(foldName(last));
    if (it == parent->subKeyIndex_.end()) {
        return false;
    }
    // Erasing the unique_ptr frees the whole subtree under it.
    parent->subKeys_.erase(parent->subKeys_.begin() + static_cast<std::ptrdiff_t>(it->second));
    parent->reindex();
    return true;
}

const Value* KeyNode::value(std::string_view name) const {
    const auto it = valueIndex_.find(foldName(name));
    return it != valueIndex_.end() ? &values_[it->second] : nullptr;
}

void KeyNode::setValue(const Value& v) {
    // try_emplace stores the would-be position. If the folded name is already present, the
    // existing index is kept and nothing is inserted.
    const auto [it, inserted] = valueIndex_.try_emplace(foldName(v.name), values_.size());
    if (inserted) {
        values_.push_back(v);
        return;
    }
    Value& old = values_[it->second];  // keeps the spelling of its name
    old.type = v.type;
    old.data = v.data;
}

bool KeyNode::removeValue(std::string_view name) {
    const auto it = valueIndex_.find(foldName(name));
    if (it == valueIndex_.end()) {
        return false;
    }
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindex();
    return true;
}

}  // namespace qv::reg
