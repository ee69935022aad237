#pragma once
// The client's help (ShowHelp): the on-line help page in the user's browser when
// HelpMode asks for it and the machine is on-line, else the user's guide installed
// beside the program, in the program's own help window.
#include <string>

#include "Client/core/Settings.h"

namespace qv::about {

// The on-line help page.
inline constexpr const char* kOnlineHelpAddress = "https://www.quorvex.com/help/client/";
// The user's guide: this folder beside the program, opened at its index.
inline constexpr const char* kGuideFolder = "QuorvexClientUsersGuide";
inline constexpr const char* kGuideIndex = "index.html";
// The help window's title.
inline constexpr const char* kHelpWindowTitle = "QuorvexClientUsersGuide";

// Where the help window goes: the screen's top-left corner, 443 x 443 pixels, or
// 473 x 443 on French systems (the French help title row is wider).
struct HelpPlacement {
    int x = 0;
    int y = 0;
    int width = 443;
    int height = 443;
};
HelpPlacement HelpPlacementFor(int language);

// The guide in French, a folder of the guide's folder (its pictures and style sheet
// are the English guide's).
inline constexpr const char* kFrenchGuideFolder = "fr";

// The guide's index beside the program (programFolder ends in "/") in the language:
// French and French-Canadian get the French guide, every other language the English.
std::string GuideIndex(const std::string& programFolder, int language = 1033);

// What ShowHelp needs from the desktop and the windows.
class HelpHost {
  public:
    virtual ~HelpHost() = default;
    // The machine reports an Internet connection.
    virtual bool Online() = 0;
    // Starts the default browser on the address; true when a browser process started.
    virtual bool OpenWebHelp(const std::string& address) = 0;
    // Shows the guide page in the help window, placed.
    virtual void ShowLocalHelp(const std::string& page) = 0;
};

enum class HelpShown { Online, Local, Missing };

// address: the on-line page (kOnlineHelpAddress); only an http or https address is
// handed to a browser. The guide is opened in the language (see GuideIndex); when the
// guide of that language is missing, the English one is opened.
HelpShown ShowHelp(const Settings& settings, HelpHost& host, const std::string& programFolder,
                   const std::string& address = kOnlineHelpAddress, int language = 1033);

}  // namespace qv::about
