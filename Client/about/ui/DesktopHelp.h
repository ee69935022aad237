#pragma once
// ShowHelp on this desktop: NetworkManager for the connection, the default
// browser for the on-line page, the program's own help window for the guide.
#include "Client/about/core/Help.h"

namespace qv::about {

class DesktopHelpHost final : public HelpHost {
  public:
    bool Online() override;
    bool OpenWebHelp(const std::string& address) override;
    void ShowLocalHelp(const std::string& page) override;
};

// The tray's and the previewer's "Help Topics".
void ShowClientHelp(const Settings& settings);

}  // namespace qv::about
