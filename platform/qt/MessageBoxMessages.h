#pragma once
// Messages to the user as message boxes titled "Quorvex". The tray program has no
// main window and keeps working while a box is open, so the box does not block.
#include "Client/core/UserMessages.h"

namespace qv::qt {

class MessageBoxMessages final : public UserMessages {
  public:
    void show(const std::string& text, MessageIcon icon = MessageIcon::Exclamation) override;
};

}  // namespace qv::qt
