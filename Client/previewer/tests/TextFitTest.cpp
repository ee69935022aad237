// Fitting names into their rows with a trailing "...".
#include <gtest/gtest.h>

#include "Client/previewer/core/TextFit.h"

namespace qv::preview {
namespace {

// Every byte is 5 pixels wide: a text of n bytes is 5n wide.
int fiveEach(const std::string& s) {
    return static_cast<int>(s.size()) * 5;
}

TEST(TextFit, Cases) {
    struct Case {
        std::string text;
        int width;
        std::string fitted;
    };
    const Case cases[] = {
        {"Invoice", 35, "Invoice"},          // fits exactly
        {"Invoice 2024", 50, "Invoice..."},  // 7 + 3 = 10 characters
        {"Invoice 2024", 52, "Invoice..."},
        {"Invoice 2024", 15, "..."},  // only the ellipsis
        {"Invoice 2024", 3, "..."},   // not even that: the ellipsis still marks the cut
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitWithEllipsis(c.text, c.width, fiveEach), c.fitted) << c.text << " in " << c.width;
    }
}

TEST(TextFit, NeverCutsInsideAUtf8Character) {
    // "é" is two bytes; a cut between them would leave a broken character.
    const std::string name = "ééééé";
    const std::string fitted = FitWithEllipsis(name, 40, fiveEach);  // 8 bytes room
    EXPECT_EQ(fitted, "éé...");  // 4 + 3 = 7 bytes, a third "é" would need 9
}

}  // namespace
}  // namespace qv::preview
