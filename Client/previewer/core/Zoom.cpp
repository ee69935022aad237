/*
 * Steps the zoom along a fixed ladder and turns the stored setting into a usable percentage.
 */
#include "Client/previewer/core/Zoom.h"

#include "Client/previewer/core/Numbers.h"

namespace qv::preview {

int32_t NextZoom(int32_t z, bool zoomIn) {
    // Example: 150 zooming in gives 200 and zooming out gives 100; any value of 300 or more
    // zooming in gives 400.
    if (zoomIn) {
        if (z <= 25)
            return 33;
        if (z <= 32)
            return z;
        if (z < 50)
            return 50;
        if (z < 67)
            return 67;
        if (z < 100)
            return 100;
        if (z < 200)
            return 200;
        if (z < 300)
            return 300;
        return 400;
    }
    // A value just off a step moves to the next step below it: 30 gives 25 and 60 gives 50, while
    // anything above 300 gives 300.
    if (z <= 33)
        return 25;
    if (z <= 50)
        return 33;
    if (z <= 67)
        return 50;
    if (z <= 100)
        return 67;
    if (z <= 200)
        return 100;
    if (z <= 300)
        return 200;
    return 300;
}

int32_t ZoomFromSetting(std::string_view text) {
    const auto value = ParseLong(text);
    // A value that does not parse, and any value of zero or less, gives kDefaultZoom; 1000 is held
    // at kMaxZoom.
    if (!value || *value <= 0) {
        return kDefaultZoom;
    }
    return *value > kMaxZoom ? kMaxZoom : static_cast<int32_t>(*value);
}

}  // namespace qv::preview
