#pragma once
// The remote-display client's module configuration (module.ini): the file the
// client's engine reads at each connection and hands to the channel driver. The
// client program writes the driver's log switch ("Log") and the spool folder
// ("Path") into the driver's section "Quorvex"; the driver reads "log" from there.
//
// Where the file lives is the lookup's business (hostreg::FoundClientModuleIni finds
// the installed client's file); reading and writing it goes through this class only.
#include <functional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr const char* kModuleIniName = "module.ini";
inline constexpr const char* kModuleIniSection = "Quorvex";

class ModuleIni {
  public:
    // The full path of the module.ini in use, or "" when no client is known.
    using Locate = std::function<std::string()>;

    explicit ModuleIni(Locate locate) : locate_(std::move(locate)) {}
    // A module.ini at a fixed path (tests, vchost's --config).
    static ModuleIni at(std::string path);

    std::string path() const { return locate_ ? locate_() : std::string(); }
    // The trimmed value of key in section "Quorvex", or defaultValue when no file
    // is known or the file, section or key is missing.
    std::string read(std::string_view key, std::string_view defaultValue) const;
    // Sets key in section "Quorvex" (file and section made when missing). False
    // when no file is known or the file cannot be written; the caller says so.
    bool write(std::string_view key, std::string_view value) const;

  private:
    Locate locate_;
};

}  // namespace qv
