// The icon set: every id the program addresses draws a real picture at the sizes
// the toolbar, the tray and the window frames ask for, each id its own picture.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "Client/resources/Icons.h"

namespace qv::res {
namespace {

// Pixels with any alpha, and how many distinct colours those pixels use.
struct Coverage {
    int opaque = 0;
    int colours = 0;
};

// Fully transparent pixels count in neither figure, so a blank image gives zero for both.
Coverage coverage(const QImage& image) {
    Coverage c;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 0) {
                ++c.opaque;
                colours.insert(pixel);
            }
        }
    }
    c.colours = static_cast<int>(colours.size());
    return c;
}

// The ids the tray (142, 143) and the previewer's toolbar and menus use, with
// what each shows, plus our own additions.
const std::vector<std::pair<int, const char*>> kUsedIcons = {
    {132, "print"},        {127, "email"},         {135, "save"},     {141, "zoom in"},  {122, "zoom out"},
    {125, "help"},         {126, "about"},         {123, "delete"},   {124, "exit"},     {142, "tray"},
    {143, "tray (16 px)"}, {144, "always on top"}, {145, "feedback"}, {146, "document"}, {147, "folder"},
};

// Each used id and the program icon must come back at exactly 16, 24 and 48 pixels, cover more
// than a fifth of the square but not all of it, and use at least three colours; at 16 px that
// means more than 51 of 256 pixels showing.
TEST(Icons, EveryIdDrawsAPictureAtToolbarTrayAndFrameSizes) {
    std::vector<std::pair<QString, QIcon>> icons;
    for (const auto& [id, what] : kUsedIcons) {
        icons.emplace_back(QString::number(id) + " " + what, loadIcon(id));
    }
    // The program icon has no id, so it is checked under its own trace label.
    icons.emplace_back("AAA", programIcon());
    for (const auto& [name, icon] : icons) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(icon.isNull());
        for (int size : {16, 24, 48}) {
            const QImage image = icon.pixmap(size, size).toImage();
            ASSERT_EQ(image.size(), QSize(size, size));
            const Coverage c = coverage(image);
            // A picture, not a blank square or a single blot of colour.
            EXPECT_GT(c.opaque, size * size / 5) << "size " << size;
            EXPECT_LT(c.opaque, size * size) << "size " << size << ": fills the whole square";
            EXPECT_GE(c.colours, 3) << "size " << size;
        }
    }
}

// iconIds must equal the used ids in ascending order, so the icon set has no extra or missing id.
// Each path must be the resource named after its id, and that resource must exist.
TEST(Icons, IdsAndPathsAgree) {
    std::vector<int> expected;
    for (const auto& used : kUsedIcons) {
        expected.push_back(used.first);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(iconIds(), expected);
    for (int id : iconIds()) {
        EXPECT_EQ(iconPath(id), QStringLiteral(":/qvicons/%1.svg").arg(id));
        EXPECT_TRUE(QFile::exists(iconPath(id))) << id;
    }
    EXPECT_TRUE(QFile::exists(programIconPath()));
}

// Compares every pair of 16 px images, so two ids that draw identical pixels fail even when their
// files differ.
TEST(Icons, EachIdHasItsOwnPicture) {
    std::vector<std::pair<int, QImage>> images;
    for (int id : iconIds()) {
        images.emplace_back(id, loadIcon(id).pixmap(16, 16).toImage());
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t j = i + 1; j < images.size(); ++j) {
            EXPECT_NE(images[i].second, images[j].second)
                << "ids " << images[i].first << " and " << images[j].first << " draw the same picture";
        }
    }
}

TEST(Icons, UnknownIdsGiveNoIcon) {
    // Ids next to used ones, zero, negative and far out of range must all give a null icon and an
    // empty path.
    for (int id : {0, -1, 121, 128, 140, 148, 1000}) {
        EXPECT_TRUE(loadIcon(id).isNull()) << id;
        EXPECT_TRUE(iconPath(id).isEmpty()) << id;
    }
}

// A switched-off command (email with the email option off) shows a grey, faded icon.
TEST(Icons, DisabledIconsAreGreyAndFaded) {
    const QIcon icon = loadIcon(IconEmail);
    // Both images are converted to straight ARGB so that channel values compare without
    // premultiplication.
    const QImage normal =
        icon.pixmap(QSize(24, 24), QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled =
        icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(normal.size(), disabled.size());
    int shown = 0;
    for (int y = 0; y < normal.height(); ++y) {
        for (int x = 0; x < normal.width(); ++x) {
            const QRgb n = normal.pixel(x, y);
            const QRgb d = disabled.pixel(x, y);
            // Fading may only lower alpha, never raise it.
            EXPECT_LE(qAlpha(d), qAlpha(n));
            // Nearly transparent pixels are skipped; every visible pixel must have red, green and
            // blue within 2 of each other.
            if (qAlpha(d) > 8) {
                ++shown;
                EXPECT_LE(std::abs(qRed(d) - qGreen(d)), 2);
                EXPECT_LE(std::abs(qGreen(d) - qBlue(d)), 2);
            }
        }
    }
    // More than a fifth of the 576 pixels must stay visible, so fading cannot blank the icon.
    EXPECT_GT(shown, 24 * 24 / 5);
}

}  // namespace
}  // namespace qv::res

int main(int argc, char** argv) {
    // The offscreen platform lets pixmaps be created without a display, and the application object
    // has to exist before any pixmap is made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
