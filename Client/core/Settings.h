#pragma once
// The settings store: the application-settings pair (GetSetting/SaveSetting under
// HKCU "Software\VB and VBA Program Settings\<app>\<section>") and the raw
// registry accessors (ReadRegistryValue/WriteRegistryValue).
#include <string>
#include <string_view>

#include "platform/registry/Registry.h"

namespace qv {

inline constexpr const char* kApp = "QVD";
inline constexpr const char* kSectionSettings = "Settings";
inline constexpr const char* kSectionViewer = "Viewer";
inline constexpr const char* kVbSettingsRoot = "Software\\VB and VBA Program Settings";
inline constexpr const char* kUserSettingsKey = "Software\\VB and VBA Program Settings\\QVD\\Settings";
inline constexpr const char* kUserViewerKey = "Software\\VB and VBA Program Settings\\QVD\\Viewer";
inline constexpr const char* kMachineKey = "SOFTWARE\\Quorvex\\Client";
// The page "Provide Feedback" opens when the "FeedbackURL" setting is absent.
inline constexpr const char* kDefaultFeedbackUrl = "https://www.quorvex.com/feedback";

// "True", "-1" and any nonzero number count as on; everything else as off.
bool flagIsOn(std::string_view text);

class Settings {
  public:
    explicit Settings(reg::Registry& registry) : registry_(registry) {}

    // The stored text, or defaultValue when the key or value is missing.
    std::string GetSetting(std::string_view app, std::string_view section, std::string_view name,
                           std::string_view defaultValue) const;
    // Creates the key path when needed and writes REG_SZ; returns the status (a
    // hive that cannot be written gives a failure, which most callers ignore).
    long SaveSetting(std::string_view app, std::string_view section, std::string_view name,
                     std::string_view value);

    // Flag reading of GetSetting("QVD", section, name, default).
    bool GetFlag(std::string_view section, std::string_view name, bool defaultOn) const;

    // found = the key opened and the value was read (any type); REG_SZ gives the text,
    // REG_DWORD the decimal number, other types their bytes up to a NUL as text.
    bool ReadRegistryValue(reg::Root root, std::string_view subKey, std::string_view name,
                           std::string& value) const;
    // Writes into an existing key only (never creates it); returns the status, which callers ignore.
    long WriteRegistryValue(reg::Root root, std::string_view subKey, std::string_view name,
                            std::string_view value, uint32_t type);

    reg::Registry& registry() const { return registry_; }

  private:
    reg::Registry& registry_;
};

}  // namespace qv
