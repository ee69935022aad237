#pragma once
// The messages the client's window procedure handles: the Windows numbers of the
// standard ones, and ids given to the four channel messages when they are
// registered at start-up (in the order VCCLOSE, FILEBEGIN, FILEFLOW, FILEEND).
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::notify {

inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_TRAYCALLBACK = 1025;  // WM_USER + 1

inline constexpr int64_t VK_PAUSE = 19;
inline constexpr int64_t WM_LBUTTONDOWN = 513;
inline constexpr int64_t WM_LBUTTONDBLCLK = 515;
inline constexpr int64_t WM_RBUTTONUP = 517;

inline constexpr const char* kMsgVcClose = "WM_QUORVEX_VCCLOSE";
inline constexpr const char* kMsgFileBegin = "WM_QUORVEX_FILEBEGIN";
inline constexpr const char* kMsgFileFlow = "WM_QUORVEX_FILEFLOW";
inline constexpr const char* kMsgFileEnd = "WM_QUORVEX_FILEEND";

// Ids of registered messages lie in 0xC000..0xFFFF; the same name always gets the same id.
uint32_t RegisterWindowMessage(std::string_view name);
// The name a registered id stands for, or empty text.
std::string RegisteredMessageName(uint32_t id);

struct ChannelMessageIds {
    uint32_t vcClose = 0;
    uint32_t fileBegin = 0;
    uint32_t fileFlow = 0;
    uint32_t fileEnd = 0;
};

// Registers the four channel messages in their order.
ChannelMessageIds RegisterChannelMessages();

}  // namespace qv::notify
