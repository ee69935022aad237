#pragma once
// The registry of the system, kept in hive files in the regedit text format:
//   HKCU  $XDG_CONFIG_HOME/quorvex/user.reg   (default ~/.config)
//   HKLM  $QUORVEX_SYSCONFDIR/machine.reg     (default /etc/quorvex)
//   HKCC  $QUORVEX_SYSCONFDIR/config.reg
//   HKCR  the view of HKLM\SOFTWARE\Classes
// Key and value names are case-insensitive; every value keeps its type code and
// its bytes exactly. Every call reads the hive afresh (a key is "opened and
// closed per access"); every write takes an exclusive lock, writes a temporary
// file, fsyncs it and renames it over the hive, so readers never see half a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::reg {

struct RegFile;

enum class Root { CurrentUser, LocalMachine, CurrentConfig, ClassesRoot };

// Registry type codes.
enum : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_RESOURCE_LIST = 8,
    REG_QWORD = 11,
};

// Win32 status codes that the calls return.
enum : long {
    kSuccess = 0,
    kFileNotFound = 2,  // key or value missing
    kAccessDenied = 5,  // hive not writable
    kInvalidData = 13,
};

struct Value {
    std::string name;  // "" is the key's default value (@ in a .reg file)
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;  // REG_SZ: UTF-8 text plus one terminating NUL

    static Value text(std::string name, std::string_view text, uint32_t type = REG_SZ);
    static Value dword(std::string name, uint32_t v);
    // REG_SZ / REG_EXPAND_SZ: the bytes up to the first NUL; other types: empty.
    std::string asText() const;
    // asText with the environment references (%NAME%) of a REG_EXPAND_SZ replaced by
    // the variables' values, as Windows expands them when such a value is read as text;
    // a reference to a variable that is not set stays as written.
    std::string asExpandedText() const;
    // The first four bytes as a little-endian number (0 when shorter), whatever the type.
    uint32_t asDword() const;
};

// Where the hive files live.
struct HiveLocations {
    std::string user;     // HKCU file
    std::string machine;  // HKLM file (HKCR inside it)
    std::string config;   // HKCC file
    // From XDG_CONFIG_HOME / HOME and QUORVEX_SYSCONFDIR, with the defaults above.
    static HiveLocations fromEnvironment();
};

// The interface the product code uses; tests may give it a registry in a folder of their own.
class Registry {
  public:
    virtual ~Registry() = default;
    virtual bool keyExists(Root root, std::string_view path) const = 0;
    virtual std::optional<Value> queryValue(Root root, std::string_view path,
                                            std::string_view name) const = 0;
    // Values of a key in stored order; empty when the key is missing.
    virtual std::vector<Value> enumValues(Root root, std::string_view path) const = 0;
    virtual std::vector<std::string> enumSubKeys(Root root, std::string_view path) const = 0;
    // Writes a value. With createKey false a missing key gives kFileNotFound and nothing changes.
    virtual long setValue(Root root, std::string_view path, const Value& value, bool createKey) = 0;
    virtual long deleteValue(Root root, std::string_view path, std::string_view name) = 0;
    virtual long createKey(Root root, std::string_view path) = 0;
    // Deletes the key and everything below it.
    virtual long deleteKey(Root root, std::string_view path) = 0;
};

// The registry over hive files.
class HiveRegistry final : public Registry {
  public:
    explicit HiveRegistry(HiveLocations where = HiveLocations::fromEnvironment());
    bool keyExists(Root root, std::string_view path) const override;
    std::optional<Value> queryValue(Root root, std::string_view path, std::string_view name) const override;
    std::vector<Value> enumValues(Root root, std::string_view path) const override;
    std::vector<std::string> enumSubKeys(Root root, std::string_view path) const override;
    long setValue(Root root, std::string_view path, const Value& value, bool createKey) override;
    long deleteValue(Root root, std::string_view path, std::string_view name) override;
    long createKey(Root root, std::string_view path) override;
    long deleteKey(Root root, std::string_view path) override;
    // Merges a parsed .reg file: keys created, values set, deletions carried out. Each
    // hive it touches is changed in one write. Returns kSuccess or the first failure.
    long import(const RegFile& file);
    const HiveLocations& locations() const { return where_; }

  private:
    HiveLocations where_;
};

// Parses a root name as written in .reg files ("HKEY_CURRENT_USER", "HKCU", ...).
std::optional<Root> parseRootName(std::string_view name);
const char* rootName(Root root);  // "HKEY_CURRENT_USER", ...

}  // namespace qv::reg
