#pragma once
// Messages to the user: a message box in the tray program, a line on standard
// error in the console tools. Product logic reports through this interface only.
#include <string>

namespace qv {

enum class MessageIcon { None, Critical, Question, Exclamation, Information };

class UserMessages {
  public:
    virtual ~UserMessages() = default;
    // An OK message with the program's title.
    virtual void show(const std::string& text, MessageIcon icon = MessageIcon::Exclamation) = 0;
};

// Writes "Quorvex: <text>" to standard error.
class ConsoleMessages final : public UserMessages {
  public:
    void show(const std::string& text, MessageIcon icon = MessageIcon::Exclamation) override;
};

}  // namespace qv
