#pragma once
// The desktop's default web browser: the application that opens ".html" files
// (xdg-mime's default for text/html, else xdg-settings' default-web-browser), read
// from its desktop entry and started with an address.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::desktop {

struct DesktopCommand {
    std::string desktopId;          // "firefox-esr.desktop"
    std::vector<std::string> argv;  // the Exec line split, field codes still in it
};

// The Exec line of a desktop entry split into arguments (double quotes and
// backslash escapes as the desktop entry format has them); empty when it has none.
std::vector<std::string> splitExec(const std::string& exec);

// The path of a desktop entry by id, looked up in XDG_DATA_HOME and XDG_DATA_DIRS.
std::string findDesktopFile(const std::string& desktopId);

// The command of the desktop's default application for a MIME type (xdg-mime query
// default), or nullopt when the desktop names none that exists.
std::optional<DesktopCommand> defaultApplicationFor(const std::string& mimeType);

// The default browser's command, or nullopt when the desktop names none.
std::optional<DesktopCommand> defaultBrowser();

// The command for opening one address: %u %U %f %F become the address, the other
// field codes go; an Exec line without a field code gets the address at its end.
std::vector<std::string> commandFor(const DesktopCommand& command, const std::string& address);

// True for an http or https address with a host.
bool isWebAddress(const std::string& address);

}  // namespace qv::desktop
