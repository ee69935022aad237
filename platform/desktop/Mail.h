#pragma once
// One new message in the user's own mail client, with files attached: through the
// desktop portal's Email interface on the session bus when a portal answers, else
// through xdg-email with one --attach per file. There is no "the user discarded
// the message" answer on Linux: a hand-over that succeeded is success.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::desktop {

struct MailResult {
    bool handedOver = false;
    std::string via;    // "portal" or "xdg-email"
    std::string error;  // why no mail client took the message
};

// How long a mail client started by xdg-email is watched: ending within this time
// with an error is a failed hand-over; still running is a message being composed.
inline constexpr std::chrono::milliseconds kMailClientWatch{4000};

// xdg-email --attach <file> ... (the files must exist).
MailResult composeWithXdgEmail(const std::vector<std::string>& files,
                               std::chrono::milliseconds watch = kMailClientWatch);

// The portal's Email interface; nullopt when no portal answers on the session bus.
std::optional<MailResult> composeWithPortal(const std::vector<std::string>& files);

// Claws Mail takes one "attach" of a mailto address and attaches nothing when it is
// given two or more, so a desktop whose mail client it is gets the files through its
// own command line: the program of the x-scheme-handler/mailto default when that is
// claws-mail, else nullopt.
std::optional<std::string> mailClientWithOwnAttach();
// <program> --compose --attach <file> ... : one new message with every file attached.
MailResult composeWithClaws(const std::string& program, const std::vector<std::string>& files,
                            std::chrono::milliseconds watch = kMailClientWatch);

// The portal when it answers, else the mail client's own command line when it has one
// (above), else xdg-email.
MailResult composeEmail(const std::vector<std::string>& files);

}  // namespace qv::desktop
