// SPDX-License-Identifier: MIT
// The designed scene as the window opens it.
#include "model/scene.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/game.h"
#include "model/timers.h"

namespace zorvani {
namespace {

// These tests pin the state that a default-constructed Scene or Game starts with: places, sizes,
// visibility, captions, fonts, colours and timers. Single objects go through a table whose
// function pointer picks each one out of a fresh Scene as a const Sprite&, so one loop can check
// objects of different classes. Invaders and shots are checked by index instead, the invaders'
// places by row and column. The last tests hold paintOrder to a fixed sequence of object addresses
// and check that an index outside a control array ends the process.
struct Designed {
    const char* name;
    const Sprite& (*get)(const Scene&);
    float left, top, width, height;
    bool visible;
};

// Each row gives left, top, width, height and visibility in the field order of Designed. The
// lambdas capture nothing, which is what lets them convert to the plain function pointer in get.
const Designed designedObjects[] = {
    {"fradestroyed", [](const Scene& s) -> const Sprite& { return s.fradestroyed; }, 3240, 3480,
     2895, 1935, false},
    {"cmdQuit", [](const Scene& s) -> const Sprite& { return s.cmdQuit; }, 2040, 1560, 735, 255,
     true},
    {"cmdRestart", [](const Scene& s) -> const Sprite& { return s.cmdRestart; }, 240, 1560, 735,
     255, true},
    {"lblZorvani", [](const Scene& s) -> const Sprite& { return s.lblZorvani; }, 1440, 1080, 1335,
     255, true},
    {"lblInvaderTalk", [](const Scene& s) -> const Sprite& { return s.lblInvaderTalk; }, 120, 360,
     2655, 615, true},
    {"imgYourDead", [](const Scene& s) -> const Sprite& { return s.imgYourDead; }, 120, 7680, 375,
     585, false},
    {"lblCurrentLevel", [](const Scene& s) -> const Sprite& { return s.lblCurrentLevel; }, 10680,
     1920, 1095, 255, true},
    {"lblLevel", [](const Scene& s) -> const Sprite& { return s.lblLevel; }, 11040, 2280, 495, 375,
     true},
    {"lblYourScoreShow", [](const Scene& s) -> const Sprite& { return s.lblYourScoreShow; }, 10800,
     840, 975, 255, true},
    {"lblScore", [](const Scene& s) -> const Sprite& { return s.lblScore; }, 10680, 1200, 1215, 375,
     true},
    {"shpRightBorder", [](const Scene& s) -> const Sprite& { return s.shpRightBorder; }, 10560, 0,
     1455, 9120, true},
    {"shpLeftBorder", [](const Scene& s) -> const Sprite& { return s.shpLeftBorder; }, 0, 0, 615,
     8295, true},
    {"imgYourMissles", [](const Scene& s) -> const Sprite& { return s.imgYourMissles; }, 3720, 7440,
     375, 225, false},
    {"imgYourShip", [](const Scene& s) -> const Sprite& { return s.imgYourShip; }, 3720, 7680, 375,
     585, true},
};

TEST(DesignedScene, SingleObjectsStandAtTheirDesignedPlaces) {
    const Scene scene;
    for (const Designed& d : designedObjects) {
        SCOPED_TRACE(d.name);
        const Sprite& s = d.get(scene);
        EXPECT_EQ(s.Left, d.left);
        EXPECT_EQ(s.Top, d.top);
        EXPECT_EQ(s.Width, d.width);
        EXPECT_EQ(s.Height, d.height);
        EXPECT_EQ(s.Visible, d.visible);
    }
}

// The index splits into a row, i / 10, and a column, i % 10. Invader 17 is row 1, column 7, so it
// stands at Left 720 + 600 * 7 = 4920 and Top 960.
TEST(DesignedScene, FirstFormationHasItsOwnRowTops) {
    const Scene scene;
    // The gaps between the rows differ, 840 and then 720, so the tops are listed rather than
    // computed from a step.
    const float rowTops[] = {120, 960, 1680};
    const Picture rowPictures[] = {Picture::Baddie0, Picture::Baddie1, Picture::Baddie2};
    for (std::int16_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const Image& baddie = scene.imgBaddie(i);
        EXPECT_EQ(baddie.Left, 720 + 600 * (i % 10));
        EXPECT_EQ(baddie.Top, rowTops[i / 10]);
        EXPECT_EQ(baddie.Width, 375);
        EXPECT_EQ(baddie.Height, 690);
        EXPECT_TRUE(baddie.Visible);
        EXPECT_EQ(baddie.Tag, "1");
        EXPECT_EQ(baddie.Picture, rowPictures[i / 10]);
    }
}

// All ten shots share one hidden place, so a shot's position says nothing about its index until
// something moves it.
TEST(DesignedScene, ShotsAreParkedHiddenRedOvals) {
    const Scene scene;
    for (std::int16_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const Shape& shot = scene.shaBaddieShot(i);
        EXPECT_EQ(shot.Left, 10320);
        EXPECT_EQ(shot.Top, 240);
        EXPECT_EQ(shot.Width, 45);
        EXPECT_EQ(shot.Height, 375);
        EXPECT_FALSE(shot.Visible);
        EXPECT_EQ(shot.Kind, ShapeKind::Oval);
        EXPECT_EQ(shot.FillColor, (Color{255, 0, 0}));
        EXPECT_EQ(shot.BorderColor, (Color{255, 255, 0}));
    }
}

TEST(DesignedScene, CaptionsAndAppearance) {
    const Scene scene;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The text between the parentheses is left open.
    EXPECT_EQ(scene.frmZorvani.Caption.rfind("Zorvani (", 0), 0u);
    EXPECT_EQ(scene.frmZorvani.Caption.back(), ')');
    EXPECT_EQ(scene.fradestroyed.Caption, "Message to defender:");
    EXPECT_EQ(scene.fradestroyed.ForeColor, (Color{0, 255, 0}));
    EXPECT_EQ(scene.cmdRestart.Caption, "Restart!");
    EXPECT_EQ(scene.cmdQuit.Caption, "Quit");
    EXPECT_EQ(scene.lblZorvani.Caption, "-The Zorvani");
    EXPECT_EQ(scene.lblInvaderTalk.Caption,
              "Ha! We have defeated you and there will be no one to stop the Zorvani!");
    EXPECT_EQ(scene.lblYourScoreShow.Caption, "Prize Money:");
    // This designed text is not in currency form; the missile tests rely on it staying "000" until
    // a hit writes the first amount.
    EXPECT_EQ(scene.lblScore.Caption, "000");
    EXPECT_EQ(scene.lblCurrentLevel.Caption, "Current Level:");
    EXPECT_EQ(scene.lblLevel.Caption, "0");

    EXPECT_EQ(scene.lblScore.Font.Name, "Times New Roman");
    EXPECT_FLOAT_EQ(scene.lblScore.Font.Size, 8.25f);
    EXPECT_TRUE(scene.lblScore.Font.Bold);
    EXPECT_EQ(scene.lblLevel.Font.Name, "System");
    EXPECT_FLOAT_EQ(scene.lblLevel.Font.Size, 9.75f);
    EXPECT_EQ(scene.lblLevel.ForeColor, (Color{128, 255, 128}));
    EXPECT_EQ(scene.lblYourScoreShow.BackColor, (Color{0, 0, 192}));
    EXPECT_EQ(scene.shpLeftBorder.FillColor, (Color{0, 0, 255}));
    EXPECT_EQ(scene.shpRightBorder.BorderColor, (Color{0, 0, 0}));
}

// The invader timers run from the start while the missile's timer is off, since no missile is in
// flight before the first launch.
TEST(DesignedScene, TimersAndCountersStartAsDesigned) {
    const Game game;
    EXPECT_EQ(game.intLevel, 0);
    EXPECT_EQ(game.curScore, 0);
    EXPECT_EQ(game.scene.timBaddieController.Interval, 100);
    EXPECT_TRUE(game.scene.timBaddieController.Enabled);
    EXPECT_EQ(game.scene.timBaddieShotTimer.Interval, 100);
    EXPECT_TRUE(game.scene.timBaddieShotTimer.Enabled);
    EXPECT_EQ(game.scene.timMissleController.Interval, 10);
    EXPECT_FALSE(game.scene.timMissleController.Enabled);
}

// Sprites are compared by address, so the expected list must be built from the same Scene object
// that paintOrder was given. It holds 1 + 30 + 7 + 10 + 1 = 49 entries.
TEST(PaintOrder, RunsFromTheShipUpToTheWreck) {
    const Scene s;
    auto order = paintOrder(s);
    std::vector<const Sprite*> expected{&s.imgYourShip};
    for (std::int16_t i = 0; i < 30; ++i) {
        expected.push_back(&s.imgBaddie(i));
    }
    // The casts give every element the same pointer type; a braced list of differing pointer types
    // would not compile in a range-for.
    for (const Sprite* sprite :
         {static_cast<const Sprite*>(&s.imgYourMissles),
          static_cast<const Sprite*>(&s.shpLeftBorder),
          static_cast<const Sprite*>(&s.shpRightBorder), static_cast<const Sprite*>(&s.lblScore),
          static_cast<const Sprite*>(&s.lblYourScoreShow), static_cast<const Sprite*>(&s.lblLevel),
          static_cast<const Sprite*>(&s.lblCurrentLevel)}) {
        expected.push_back(sprite);
    }
    for (std::int16_t i = 0; i < 10; ++i) {
        expected.push_back(&s.shaBaddieShot(i));
    }
    expected.push_back(&s.imgYourDead);
    // This has to be an ASSERT: the loop below indexes both lists by one counter and would read
    // past the end of a shorter expected list.
    ASSERT_EQ(order.size(), expected.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i].sprite, expected[i]) << "position " << i;
    }
}

// The bounds check is an assert: built in the sanitizer suite, compiled out of the shipped game.
TEST(ControlArray, AnIndexOutsideTheArrayStopsTheProgram) {
#ifdef NDEBUG
    GTEST_SKIP() << "built with NDEBUG, without the bounds check";
#else
    // In this style the child process runs the test binary afresh up to the death test instead of
    // carrying on from a bare fork, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Scene scene;
    // These are the nearest indexes outside the 30 invaders, one past the end and one below zero.
    for (std::int16_t index : {30, -1}) {
        SCOPED_TRACE(index);
        // The statement runs in a child process, so the parent's scene stays as it was. The second
        // argument is matched against the child's error output, so it must follow the wording of
        // the assert's condition.
        EXPECT_DEATH(scene.imgBaddie(index).Visible = false, "index >= 0 && index < N");
    }
    EXPECT_DEATH(scene.shaBaddieShot(10).Visible = true, "index >= 0 && index < N");
    // The last valid index must still work, which guards against a bound that is one too strict.
    scene.imgBaddie(29).Visible = false;
    EXPECT_FALSE(scene.imgBaddie(29).Visible);
#endif
}

}  // namespace
}  // namespace zorvani
