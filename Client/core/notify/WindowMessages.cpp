/*
 * Keeps a process-wide list of registered names whose index, offset by 0xC000, is the message id,
 * so ids come out in registration order and a name registered again, in any letter case, gets its
 * first id back.
 */
#include "Client/core/notify/WindowMessages.h"

#include <strings.h>

#include <vector>

namespace qv::notify {

namespace {

std::vector<std::string>& registered() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

uint32_t RegisterWindowMessage(std::string_view name) {
    auto& names = registered();
    std::string key(name);
    for (size_t i = 0; i < names.size(); ++i) {
        if (::strcasecmp(names[i].c_str(), key.c_str()) == 0) {
            return 0xC000u + static_cast<uint32_t>(i);
        }
    }
    names.push_back(key);
    return 0xC000u + static_cast<uint32_t>(names.size() - 1);
}

std::string RegisteredMessageName(uint32_t id) {
    auto& names = registered();
    // Ids below 0xC000 or past the last registered name give empty text; the subtraction runs only
    // after the lower bound is checked, so it cannot wrap.
    if (id < 0xC000u || id - 0xC000u >= names.size()) {
        return {};
    }
    return names[id - 0xC000u];
}

ChannelMessageIds RegisterChannelMessages() {
    ChannelMessageIds ids;
    ids.vcClose = RegisterWindowMessage(kMsgVcClose);
    ids.fileBegin = RegisterWindowMessage(kMsgFileBegin);
    ids.fileFlow = RegisterWindowMessage(kMsgFileFlow);
    ids.fileEnd = RegisterWindowMessage(kMsgFileEnd);
    return ids;
}

}  // namespace qv::notify
