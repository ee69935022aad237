/*
 * Implements the registry on three hive files: user, config and machine. ClassesRoot lives under
 * SOFTWARE\Classes in the machine hive. Each query reads the whole hive afresh and looks the key
 * up in the built tree. Each change goes through HiveFile::change, which rewrites the file only
 * when its contents differ; status codes from the lambdas come back unchanged.
 */
#include <array>
#include <string>

#include "platform/diag/Diag.h"
#include "platform/registry/HiveFile.h"
#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

namespace qv::reg {
namespace {

constexpr std::string_view kClassesPath = "SOFTWARE\\Classes";

// The hive that holds a root, and the key path within it.
struct Target {
    HiveFile hive;
    std::string path;
};

// Only the user hive is private. LocalMachine and ClassesRoot both fall through to the machine
// hive, whose sections are written under LocalMachine.
HiveFile hiveOf(const HiveLocations& where, Root root) {
    switch (root) {
        case Root::CurrentUser:
            return {where.user, Root::CurrentUser, true};
        case Root::CurrentConfig:
            return {where.config, Root::CurrentConfig, false};
        case Root::LocalMachine:
        case Root::ClassesRoot:
            break;
    }
    return {where.machine, Root::LocalMachine, false};
}

Target resolve(const HiveLocations& where, Root root, std::string_view path) {
    Target t{hiveOf(where, root), std::string(path)};
    // Example: ClassesRoot with txtfile\shell becomes SOFTWARE\Classes\txtfile\shell in the
    // machine hive. An empty path leaves a trailing backslash, which splitKeyPath drops.
    if (root == Root::ClassesRoot) {
        t.path = std::string(kClassesPath) + "\\" + t.path;
    }
    return t;
}

}  // namespace

HiveRegistry::HiveRegistry(HiveLocations where) : where_(std::move(where)) {}

bool HiveRegistry::keyExists(Root root, std::string_view path) const {
    // An empty path, or one of only backslashes, has no parts and names the root itself, so no
    // file is read.
    if (splitKeyPath(path).empty()) {
        return true;  // the predefined roots always open
    }
    const Target t = resolve(where_, root, path);
    return t.hive.read().find(t.path) != nullptr;
}

std::optional<Value> HiveRegistry::queryValue(Root root, std::string_view path, std::string_view name) const {
    const Target t = resolve(where_, root, path);
    const KeyNode tree = t.hive.read();
    const KeyNode* key = tree.find(t.path);
    // A missing key and a missing value both give nullopt; the value is returned as a copy because
    // the tree is local.
    const Value* v = key != nullptr ? key->value(name) : nullptr;
    if (v == nullptr) {
        return std::nullopt;
    }
    return *v;
}

std::vector<Value> HiveRegistry::enumValues(Root root, std::string_view path) const {
    const Target t = resolve(where_, root, path);
    const KeyNode tree = t.hive.read();
    const KeyNode* key = tree.find(t.path);
    return key != nullptr ? key->values() : std::vector<Value>{};
}

std::vector<std::string> HiveRegistry::enumSubKeys(Root root, std::string_view path) const {
    const Target t = resolve(where_, root, path);
    const KeyNode tree = t.hive.read();
    std::vector<std::string> names;
    if (const KeyNode* key = tree.find(t.path)) {
        for (const auto& sub : key->subKeys()) {
            names.push_back(sub->name());
        }
    }
    return names;
}

long HiveRegistry::setValue(Root root, std::string_view path, const Value& value, bool createKey) {
    // Checked before locking: a value name may be empty (the false flag), but key parts may not.
    if (!isStorablePath(path) || !isStorableName(value.name, false)) {
        return kInvalidData;
    }
    const Target t = resolve(where_, root, path);
    return t.hive.change([&](KeyNode& tree) {
        // With createKey false, a missing key fails with kFileNotFound and the file is left
        // unchanged.
        KeyNode* key = createKey ? &tree.create(t.path) : tree.find(t.path);
        if (key == nullptr) {
            return kFileNotFound;
        }
        key->setValue(value);
        return kSuccess;
    });
}

long HiveRegistry::deleteValue(Root root, std::string_view path, std::string_view name) {
    const Target t = resolve(where_, root, path);
    return t.hive.change([&](KeyNode& tree) {
        KeyNode* key = tree.find(t.path);
        // A missing key and a missing value both give kFileNotFound.
        return key != nullptr && key->removeValue(name) ? kSuccess : kFileNotFound;
    });
}

long HiveRegistry::createKey(Root root, std::string_view path) {
    if (!isStorablePath(path)) {
        return kInvalidData;
    }
    const Target t = resolve(where_, root, path);
    return t.hive.change([&](KeyNode& tree) {
        // An existing key also succeeds; since nothing changes, the file is not rewritten.
        tree.create(t.path);
        return kSuccess;
    });
}

long HiveRegistry::deleteKey(Root root, std::string_view path) {
    if (splitKeyPath(path).empty()) {
        return kAccessDenied;  // a predefined root cannot be deleted
    }
    const Target t = resolve(where_, root, path);
    // Removes the key together with all its subkeys and values.
    return t.hive.change([&](KeyNode& tree) { return tree.remove(t.path) ? kSuccess : kFileNotFound; });
}

long HiveRegistry::import(const RegFile& file) {
    // Each hive is changed once, with its sections in file order.
    const std::array<Root, 3> hiveRoots = {Root::CurrentUser, Root::LocalMachine, Root::CurrentConfig};
    long result = kSuccess;
    for (Root hiveRoot : hiveRoots) {
        std::vector<std::pair<std::string, const RegSection*>> mine;
        for (const auto& s : file.sections) {
            // Grouping is by the hive's root, so ClassesRoot sections join the LocalMachine pass
            // with their paths already prefixed. Example: a file with CurrentUser and ClassesRoot
            // sections changes the user hive and the machine hive once each.
            const HiveFile hive = hiveOf(where_, s.root);
            if (hive.root == hiveRoot) {
                mine.emplace_back(resolve(where_, s.root, s.path).path, &s);
            }
        }
        if (mine.empty()) {
            continue;
        }
        const HiveFile hive = hiveOf(where_, hiveRoot);
        const long rc = hive.change([&](KeyNode& tree) {
            for (const auto& [path, section] : mine) {
                applySection(tree, path, *section);
            }
            return kSuccess;
        });
        if (rc != kSuccess) {
            // The other hives still take their keys; say which part did not come in.
            diag::report("registry: " + hive.path + " cannot be written (status " + std::to_string(rc) +
                         "): the keys of " + rootName(hiveRoot) + " in the file were not imported");
            // Only the first failing status is returned; later hives are still attempted.
            if (result == kSuccess) {
                result = rc;
            }
        }
    }
    return result;
}

}  // namespace qv::reg
