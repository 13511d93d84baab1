// SPDX-License-Identifier: MIT
// The screenshot reading of the real-window tests, on offscreen paintings of known scenes: it
// finds what is there and nothing that is not.
#include "tests/harness/playfield_pixels.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/game.h"
#include "window/view.h"

namespace zorvani::e2e {
namespace {

// Paints known scenes offscreen and checks what PlayfieldPixels reads from the pictures. Each case
// starts from a fresh Scene, changes a few of its members, sends it through paint and compares the
// answers with places worked out beforehand. Scene positions are in twips, 15 to a pixel, while
// formations are expected in pixels and ships as numbered places. The image is larger than the 801
// x 608 view and is filled first, so black surrounds the playfield on the right and below, as in a
// larger window.
PlayfieldPixels paint(const Scene& scene) {
    PlayfieldView view(scene);
    view.resize(801, 608);
    QImage image(1000, 700, QImage::Format_RGB32);
    image.fill(Qt::black);
    view.render(&image);
    return PlayfieldPixels(image);
}

struct FormationCase {
    const char* what;
    std::function<void(Scene&)> change;
    // The formation's expected top-left corner in pixels, or nullopt where the search must find
    // none. In each case at most one of the two layouts is found.
    std::optional<QPoint> designed;
    std::optional<QPoint> rebuilt;
};

TEST(PlayfieldPixels, FindsTheFormationInItsLayoutOnly) {
    // Both layouts start at (48, 8), so they can be told apart only by what lies further in. A
    // missing invader, or one 90 twips (6 pixels) out of its row, is enough to reject the
    // formation.
    const FormationCase cases[] = {
        {"designed scene", [](Scene&) {}, QPoint(48, 8), std::nullopt},
        {"rebuilt formation", [](Scene& s) { buildFormation(s); }, std::nullopt, QPoint(48, 8)},
        {"marched five steps and turned twice",
         [](Scene& s) {
             // Five steps of 137.5 twips make 687.5, about 46 pixels, and two turns of 345 make
             // 690, exactly 46: the corner goes from (48, 8) to (94, 54).
             for (std::int16_t i = 0; i < 30; ++i) {
                 s.imgBaddie(i).Left += 5 * 137.5f;
                 s.imgBaddie(i).Top += 2 * 345;
             }
         },
         QPoint(94, 54), std::nullopt},
        {"one invader destroyed", [](Scene& s) { s.imgBaddie(13).Visible = false; }, std::nullopt,
         std::nullopt},
        {"one invader out of its row", [](Scene& s) { s.imgBaddie(25).Top += 90; }, std::nullopt,
         std::nullopt},
        {"a shot between two invaders",
         [](Scene& s) {
             Shape& shot = s.shaBaddieShot(0);
             shot.Visible = true;
             shot.Left = 1140;
             shot.Top = 960;
         },
         QPoint(48, 8), std::nullopt},
        {"the missile among the invaders",
         [](Scene& s) {
             s.imgYourMissles.Visible = true;
             s.imgYourMissles.Left = 1140;
             s.imgYourMissles.Top = 2000;
         },
         std::nullopt, std::nullopt},
    };
    for (const FormationCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        c.change(scene);
        PlayfieldPixels pixels = paint(scene);
        EXPECT_EQ(pixels.findFormation(Layout::Designed), c.designed);
        EXPECT_EQ(pixels.findFormation(Layout::Rebuilt), c.rebuilt);
    }
}

struct ShipCase {
    const char* what;
    std::function<void(Scene&)> change;
    // Places are 375 twips apart from 720: Left 3720 is place (3720 - 720) / 375 = 8, and 10095 is
    // place 25. A ship at 3900 falls at about 8.5 and gives nullopt.
    std::optional<std::vector<int>> places;
};

TEST(PlayfieldPixels, FindsTheShipAndTheWreckAtTheirPlaces) {
    const ShipCase cases[] = {
        {"designed start", [](Scene&) {}, std::vector<int>{8}},
        {"left bound", [](Scene& s) { s.imgYourShip.Left = 720; }, std::vector<int>{0}},
        {"right bound", [](Scene& s) { s.imgYourShip.Left = 10095; }, std::vector<int>{25}},
        {"wreck over the ship",
         [](Scene& s) {
             // Ship and wreck at the same Left count as one place, not two.
             s.imgYourDead.Visible = true;
             s.imgYourDead.Left = s.imgYourShip.Left;
         },
         std::vector<int>{8}},
        {"ship moved on from the wreck",
         [](Scene& s) {
             // 3345 is one place left of the ship's 3720, so both are listed, from left to right.
             s.imgYourDead.Visible = true;
             s.imgYourDead.Left = 3345;
         },
         std::vector<int>{7, 8}},
        {"ship between two places", [](Scene& s) { s.imgYourShip.Left = 3900; }, std::nullopt},
        {"shot crossing the ship's row",
         [](Scene& s) {
             Shape& shot = s.shaBaddieShot(4);
             shot.Visible = true;
             shot.Left = 6000;
             shot.Top = 7600;
         },
         std::vector<int>{8}},
    };
    for (const ShipCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        c.change(scene);
        EXPECT_EQ(paint(scene).shipRowPlaces(), c.places);
    }
}

TEST(PlayfieldPixels, SeesTheMissileOnlyWhereItFlies) {
    struct Case {
        const char* what;
        bool visible;
        float left, top;
        bool seen;
    };
    // The search covers place 8 from y 200 downwards. Top 3255 is y 217 and is seen, while 1800 is
    // y 120 and is not; Left 4095 belongs to place 9.
    const Case cases[] = {
        {"hidden", false, 3720, 7455, false},
        {"just launched", true, 3720, 7455, true},
        {"high in its flight", true, 3720, 3255, true},
        {"above the searched rows", true, 3720, 1800, false},
        {"over another place", true, 4095, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.imgYourMissles.Visible = c.visible;
        scene.imgYourMissles.Left = c.left;
        scene.imgYourMissles.Top = c.top;
        EXPECT_EQ(paint(scene).missileAboveShip(8, 200), c.seen);
    }
}

TEST(PlayfieldPixels, SeesTheGameOverFrameOnlyWhenShown) {
    // The hidden pass matters as much as the shown one: it proves that the designed scene alone is
    // not mistaken for the frame or its buttons.
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "frame shown" : "frame hidden");
        Scene scene;
        scene.fradestroyed.Visible = shown;
        PlayfieldPixels pixels = paint(scene);
        EXPECT_EQ(pixels.gameOverFrameShown(), shown);
        EXPECT_EQ(pixels.gameOverButtonsShown(), shown);
    }
}

}  // namespace
}  // namespace zorvani::e2e
