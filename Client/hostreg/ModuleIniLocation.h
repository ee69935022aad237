#pragma once
// Where the remote-display client's module.ini is, and the driver's own section in it
// ("Quorvex": "Log", "Path", ...). The options dialog and the registration read and
// write that section through this one interface.
#include <memory>
#include <string>
#include <string_view>

namespace qv {
class Settings;
struct AppState;
}  // namespace qv

namespace qv::hostreg {

inline constexpr const char* kModuleIniName = "module.ini";
inline constexpr const char* kDriverSection = "Quorvex";

// The module.ini of a client folder: <folder>/module.ini when present, else
// <folder>/config/module.ini (the Linux client keeps it there). When neither exists,
// the Linux place when the folder has a "config" sub-folder, else <folder>/module.ini.
// Empty for an empty folder. The name is matched without regard to case.
std::string ModuleIniOf(const std::string& clientFolder);

class ModuleIniLocation {
  public:
    virtual ~ModuleIniLocation() = default;
    // Full path of the module.ini the client reads; empty when no client is known.
    virtual std::string path() const = 0;
};

// The module.ini of the client found at start-up: the folder kept in the program's
// state, else the per-user "CitrixPath".
class FoundClientModuleIni final : public ModuleIniLocation {
  public:
    FoundClientModuleIni(const Settings& settings, const AppState& state) : settings_(settings), state_(state) {}
    std::string path() const override;

  private:
    const Settings& settings_;
    const AppState& state_;
};

// A fixed file (tests, and the module.ini that vchost hands the driver).
class FixedModuleIni final : public ModuleIniLocation {
  public:
    explicit FixedModuleIni(std::string path) : path_(std::move(path)) {}
    std::string path() const override { return path_; }

  private:
    std::string path_;
};

// An entry of section "Quorvex": the value, or defaultValue when there is no file,
// section or key.
std::string ReadDriverEntry(const ModuleIniLocation& where, std::string_view key, std::string_view defaultValue);
// Writes an entry of section "Quorvex"; false when no client is known or the file
// cannot be written (the caller logs it).
bool WriteDriverEntry(const ModuleIniLocation& where, std::string_view key, std::string_view value);

}  // namespace qv::hostreg
