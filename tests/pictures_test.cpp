// SPDX-License-Identifier: MIT
// The six pictures: their size and format, their palettes and how much of each colour they hold.
#include "window/pictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace zorvani {
namespace {

// Checks each picture by counting its pixels per colour and comparing the counts with a table of
// expected sizes, palettes and percentages. The colours here carry no alpha byte, so pixels are
// masked with RGB_MASK before they are compared or counted. The parameterised tests run once for
// each row of the table. Two further tests treat every pixel that isn't black as lit, and use the
// lit columns to check where the missile's rockets stand, alone and against the ship.
constexpr QRgb Black = 0x000000;
constexpr QRgb White = 0xffffff;
constexpr QRgb Cyan = 0x00ffff;
constexpr QRgb Blue = 0x0000ff;
constexpr QRgb Navy = 0x000080;
constexpr QRgb Red = 0xff0000;
constexpr QRgb DarkRed = 0x800000;
constexpr QRgb Magenta = 0xff00ff;
constexpr QRgb Purple = 0x800080;
constexpr QRgb Orange = 0xff8040;
constexpr QRgb PinkRed = 0xff0080;
constexpr QRgb Olive = 0x808000;
constexpr QRgb LightGrey = 0xc0c0c0;
constexpr QRgb MidGrey = 0x808080;
constexpr QRgb DarkGreen = 0x008000;
constexpr QRgb BrightGreen = 0x00ff00;

struct Share {
    QRgb colour;
    double percent;
};

// `palette` must be complete, while `shares` may leave colours out: the ship's six shares add up
// to 99 percent, and its White and MidGrey appear in the palette alone.
struct PictureCase {
    std::string name;  // also the test name
    Picture picture;
    int width, height;
    std::set<QRgb> palette;
    std::vector<Share> shares;

    // GoogleTest finds this friend by argument-dependent lookup and prints the name instead of the
    // struct's raw bytes.
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

const std::vector<PictureCase> pictureCases = {
    {"Ship",
     Picture::Ship,
     65,
     63,
     {Black, Cyan, White, DarkRed, Red, LightGrey, Magenta, MidGrey},
     {{Black, 43}, {DarkRed, 33}, {LightGrey, 8}, {Cyan, 7}, {Red, 6}, {Magenta, 2}}},
    {"Missile",
     Picture::Missile,
     65,
     63,
     {Black, LightGrey, MidGrey, DarkRed, Red, White, Cyan, Blue},
     {{Black, 84}}},
    {"Wreck",
     Picture::Wreck,
     65,
     63,
     {Black, Cyan, White, DarkRed, Olive, Red, LightGrey, MidGrey, Magenta},
     {{Black, 52}, {DarkRed, 22}, {Olive, 11}, {LightGrey, 4}, {Red, 4}, {MidGrey, 3}, {Cyan, 2}}},
    {"Baddie0",
     Picture::Baddie0,
     65,
     62,
     {Black, Magenta, White, Purple, DarkRed, Orange, PinkRed, Red},
     {{Black, 46}, {Magenta, 34}, {Purple, 10}, {DarkRed, 3}}},
    {"Baddie1",
     Picture::Baddie1,
     65,
     62,
     {Black, Blue, Navy, Cyan, Red},
     {{Black, 48}, {Blue, 31}, {Navy, 12}, {Cyan, 5}, {Red, 3}}},
    {"Baddie2",
     Picture::Baddie2,
     65,
     62,
     {Black, DarkGreen, BrightGreen, Red, DarkRed, White},
     {{Black, 59}, {DarkGreen, 29}, {Red, 6}, {BrightGreen, 5}}},
};

// QImage::pixel gives an opaque red as 0xffff0000; the mask turns it into 0xff0000, which equals
// Red. A colour seen for the first time starts from zero.
std::map<QRgb, int> colourCounts(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y) & RGB_MASK];
        }
    }
    return counts;
}

class PictureTest : public testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, IsAnOpaque24BitBitmapAtItsOwnSizeAndResolution) {
    const PictureCase& c = GetParam();
    QImage image = pictureImage(c.picture);
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_FALSE(image.hasAlphaChannel());
    // 3780 dots per metre is about 96 dots per inch (3780 x 0.0254 = 96.01).
    EXPECT_EQ(image.dotsPerMeterX(), 3780);
    EXPECT_EQ(image.dotsPerMeterY(), 3780);
}

TEST_P(PictureTest, UsesExactlyItsPalette) {
    const PictureCase& c = GetParam();
    std::set<QRgb> used;
    for (const auto& [colour, count] : colourCounts(pictureImage(c.picture))) {
        used.insert(colour);
    }
    // Set equality fails in both directions, for a stray colour as well as for a listed one that
    // no pixel uses.
    EXPECT_EQ(used, c.palette);
}

TEST_P(PictureTest, HoldsTheMainColoursInTheirShares) {
    const PictureCase& c = GetParam();
    // Not const, because operator[] below inserts a zero for an absent colour, which then counts
    // as 0 percent.
    std::map<QRgb, int> counts = colourCounts(pictureImage(c.picture));
    const double pixels = c.width * c.height;
    for (const Share& share : c.shares) {
        SCOPED_TRACE(QString::number(share.colour, 16).toStdString());
        double percent = 100.0 * counts[share.colour] / pixels;
        // The tolerance is in percentage points of the whole picture: the ship has 65 x 63 = 4095
        // pixels, so its 43 percent of Black may lie between 40 and 46 percent, about 1638 to 1883
        // pixels.
        EXPECT_NEAR(percent, share.percent, 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(SixPictures, PictureTest, testing::ValuesIn(pictureCases),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and hold no spaces or punctuation.
                             return info.param.name;
                         });

// Columns of a row that are not black.
std::set<int> litColumns(const QImage& image, int y) {
    std::set<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        if ((image.pixel(x, y) & RGB_MASK) != Black) {
            columns.insert(x);
        }
    }
    return columns;
}

// The missile is shown at the ship's place: its rockets leave from the cannons' muzzles.
TEST(MissilePicture, RocketsStandOverTheShipsCannons) {
    QImage ship = pictureImage(Picture::Ship);
    QImage missile = pictureImage(Picture::Missile);
    std::set<int> muzzles = litColumns(ship, 0);
    // Without a lit column in the ship's top row the inner loop below would check nothing and the
    // test would pass emptily.
    ASSERT_FALSE(muzzles.empty());
    for (int y = 10; y <= 50; ++y) {
        SCOPED_TRACE(y);
        std::set<int> rockets = litColumns(missile, y);
        for (int x : muzzles) {
            // Only the muzzle columns must be lit in every one of these rows; a rocket may be
            // wider than its muzzle.
            EXPECT_TRUE(rockets.count(x)) << "column " << x;
        }
    }
}

TEST(MissilePicture, TwoRocketsSevenPixelsWideWithBlackBetween) {
    QImage missile = pictureImage(Picture::Missile);
    // Gathers the columns lit in at least one row, so a column missing from the set is black from
    // top to bottom.
    std::set<int> both;
    for (int y = 0; y < missile.height(); ++y) {
        std::set<int> lit = litColumns(missile, y);
        both.insert(lit.begin(), lit.end());
    }
    // Seven columns at each edge of the 65; columns 7 to 57 must stay black in every row.
    std::set<int> expected = {0, 1, 2, 3, 4, 5, 6, 58, 59, 60, 61, 62, 63, 64};
    EXPECT_EQ(both, expected);
}

}  // namespace
}  // namespace zorvani
