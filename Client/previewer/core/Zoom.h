#pragma once
// The zoom ladder of the document view: 25, 33, 50, 67, 100, 200, 300, 400 percent.
#include <cstdint>
#include <string_view>

namespace qv::preview {

inline constexpr int32_t kDefaultZoom = 100;
inline constexpr int32_t kMaxZoom = 400;

// One step in or out from the current zoom. A zoom between 26 and 32 stays where it
// is when zooming in (a stored 30 stays 30); a step never goes below 25 or above 400.
int32_t NextZoom(int32_t current, bool zoomIn);

// The stored "Zoom" text as a percentage: a whole number from 1 to 400 is used as it
// is; above 400 it is held at 400 (a page drawn larger would need an image of
// gigabytes); anything else (empty, not a number, 0 or negative) gives 100.
int32_t ZoomFromSetting(std::string_view text);

}  // namespace qv::preview
