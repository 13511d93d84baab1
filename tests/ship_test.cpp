// SPDX-License-Identifier: MIT
// The ship's keys, the missile's flight, its hits and the prize money they earn.
#include <gtest/gtest.h>
#include <monetary.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "tests/locale_environment.h"

namespace zorvani {
namespace {

// The tests drive a Game by calling its event functions directly: press sends a key, and each call
// of timMissleController_Timer is one tick of the missile, so nothing waits for a real timer. A
// test either launches with the Up key or places the missile by hand just below the spot it wants
// examined. Many take a copy of the Scene, apply the changes they expect and compare the whole,
// which also catches changes nobody asked for. Score and level live in Game outside the Scene and
// are checked apart. The last part checks the currency text under different locale variables.
constexpr float ShipStart = 3720;
// The missile stands on the ship: the ship's designed Top of 7680 less the missile's Height of 225
// is 7455.
constexpr float LaunchTop = 7455;

// Sends the key with a shift state of 0; ModifierStateMakesNoDifference covers the other states.
void press(Game& game, std::int16_t key) {
    Form_KeyDown(game, key, 0);
}

// Ticks the missile until its flight ends and returns the number of ticks it took.
int flyUntilTheFlightEnds(Game& game) {
    // The limit of 100 ticks turns a flight that never ends into a failed check instead of a hang.
    // The longest flight from the ship takes 38 ticks, and the result is 0 when no flight is
    // running.
    int ticks = 0;
    while (game.scene.timMissleController.Enabled && ticks < 100) {
        timMissleController_Timer(game);
        ++ticks;
    }
    return ticks;
}

// Clears the field so that a test can show just the invaders it places, and no other one can catch
// the missile first.
void hideAllBaddies(Scene& scene) {
    for (std::int16_t n = 0; n < 30; ++n) {
        scene.imgBaddie(n).Visible = false;
    }
}

// A missile in flight that the next tick lifts to (left, top).
void placeMissileBeforeTick(Scene& scene, float left, float top) {
    // A tick lifts the missile by 200 before it looks for hits, so the missile is put 200 lower
    // than the place to be examined. To examine top 3000 it starts at 3200.
    scene.imgYourMissles.Left = left;
    scene.imgYourMissles.Top = top + 200;
    scene.imgYourMissles.Visible = true;
    scene.timMissleController.Enabled = true;
}

// Captions are checked in US English.
class Missile : public testing::Test {
protected:
    // As a fixture member it is built before each test body and destroyed after it, so every
    // caption written by a hit in the test falls within its lifetime.
    LocaleEnvironment usEnglish_{{{"LC_ALL", "en_US.UTF-8"}}};
};

// ---- The keys ----

TEST(ShipKeys, StepByTheShipWidthUpToTheBoundsAndNoFurther) {
    struct Case {
        std::int16_t key;
        int steps;
        float bound;
    };
    // The step counts follow from the start at 3720 and a step of 375: (3720 - 720) / 375 = 8 to
    // the left and (10095 - 3720) / 375 = 17 to the right. Both bounds are therefore reached
    // exactly.
    const Case cases[] = {{vbKeyLeft, 8, 720}, {vbKeyRight, 17, 10095}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Game game;
        float direction = c.key == vbKeyLeft ? -1.0f : 1.0f;
        for (int step = 1; step <= c.steps; ++step) {
            press(game, c.key);
            EXPECT_EQ(game.scene.imgYourShip.Left, ShipStart + direction * 375 * step);
        }
        EXPECT_EQ(game.scene.imgYourShip.Left, c.bound);
        // The copy is taken at the bound, so the comparison after one more press covers every
        // object and not just the ship's Left.
        const Scene atTheBound = game.scene;
        press(game, c.key);
        EXPECT_EQ(game.scene, atTheBound) << "a step beyond the bound changes nothing";
    }
}

TEST(ShipKeys, UpLaunchesTheMissileStandingOnTheShip) {
    // Both bounds and the start are tried, because the missile must take its Left from where the
    // ship stands at launch.
    const float shipLefts[] = {720, ShipStart, 10095};
    for (float shipLeft : shipLefts) {
        SCOPED_TRACE(shipLeft);
        Game game;
        game.scene.imgYourShip.Left = shipLeft;
        // Copied before the key press and then changed by hand, so the four listed fields are the
        // only ones a launch may touch.
        Scene expected = game.scene;
        expected.imgYourMissles.Visible = true;
        expected.timMissleController.Enabled = true;
        expected.imgYourMissles.Left = shipLeft;
        expected.imgYourMissles.Top = LaunchTop;

        press(game, vbKeyUp);
        EXPECT_EQ(game.scene, expected);
    }
}

TEST(ShipKeys, KeysThatDoNotApplyChangeNothing) {
    struct Case {
        const char* what;
        std::int16_t key;
        float shipLeft;
        bool inFlight;
    };
    const Case cases[] = {
        {"Left at the left bound", vbKeyLeft, 720, false},
        {"Right at the right bound", vbKeyRight, 10095, false},
        {"Up while the missile flies", vbKeyUp, ShipStart, true},
        {"Down", vbKeyDown, ShipStart, false},
        {"Space", 32, ShipStart, false},
        {"Enter", 13, ShipStart, false},
        {"A", 65, ShipStart, false},
        {"Home", 36, ShipStart, false},
        {"no known key", 0, ShipStart, false},
        {"Left at the bound while the missile flies", vbKeyLeft, 720, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        game.scene.imgYourShip.Left = c.shipLeft;
        // One tick moves the missile off its launch place, from 7455 to 7255. Without it a wrongly
        // accepted second launch would put the missile where it already stood and go unnoticed.
        if (c.inFlight) {
            press(game, vbKeyUp);
            timMissleController_Timer(game);
        }
        const Scene before = game.scene;
        press(game, c.key);
        EXPECT_EQ(game.scene, before);
        // Score and level are not part of the Scene, so the comparison above does not cover them.
        EXPECT_EQ(game.curScore, 0);
        EXPECT_EQ(game.intLevel, 0);
    }
}

TEST(ShipKeys, ModifierStateMakesNoDifference) {
    const std::int16_t keys[] = {vbKeyLeft, vbKeyRight, vbKeyUp, vbKeyDown};
    // The values 1, 2 and 4 are single bits, while 3 and 7 combine them.
    const std::int16_t shifts[] = {1, 2, 3, 4, 7};
    for (std::int16_t key : keys) {
        // The plain press is the reference for all shift values of the same key; each modified
        // game starts afresh so that no earlier step adds up.
        Game plain;
        press(plain, key);
        for (std::int16_t shift : shifts) {
            SCOPED_TRACE(testing::Message() << "key " << key << ", shift " << shift);
            Game modified;
            Form_KeyDown(modified, key, shift);
            EXPECT_EQ(modified.scene, plain.scene);
        }
    }
}

TEST(ShipKeys, GameOverStopsNeitherTheShipNorTheLaunch) {
    Game game;
    press(game, vbKeyUp);
    // Ten ticks bring the missile to 7455 - 2000 = 5455, well below the lowest row of invaders, so
    // no hit can end the flight early.
    for (int tick = 0; tick < 10; ++tick) {
        timMissleController_Timer(game);
    }
    // A shot struck the ship: the wreck lies on it and the missile stopped where it stood.
    game.scene.imgYourDead.Left = game.scene.imgYourShip.Left;
    game.scene.imgYourDead.Top = game.scene.imgYourShip.Top;
    game.scene.imgYourDead.Visible = true;
    enterGameOver(game.scene);
    // These asserts fix the starting point: the missile is still shown in mid-air. The launch
    // below then proves that a visible missile alone does not block the Up key.
    ASSERT_TRUE(game.scene.imgYourMissles.Visible);
    ASSERT_EQ(game.scene.imgYourMissles.Top, LaunchTop - 2000);
    const Image wreck = game.scene.imgYourDead;

    press(game, vbKeyLeft);
    press(game, vbKeyLeft);
    EXPECT_EQ(game.scene.imgYourShip.Left, ShipStart - 750);
    press(game, vbKeyRight);
    EXPECT_EQ(game.scene.imgYourShip.Left, ShipStart - 375);
    // The ship has moved away by now, so an equal wreck shows that it does not follow the ship.
    EXPECT_EQ(game.scene.imgYourDead, wreck) << "the wreck stays where it was placed";

    press(game, vbKeyUp);
    EXPECT_TRUE(game.scene.timMissleController.Enabled);
    EXPECT_TRUE(game.scene.imgYourMissles.Visible);
    EXPECT_EQ(game.scene.imgYourMissles.Left, ShipStart - 375) << "moved back onto the ship";
    EXPECT_EQ(game.scene.imgYourMissles.Top, LaunchTop);
    EXPECT_TRUE(game.scene.fradestroyed.Visible);
}

// After a restart the missile's flight goes on unseen, and Up has no effect while it lasts. A
// single tick ends it, after which the same key launches normally.
TEST(ShipKeys, UpIsIgnoredUntilTheHiddenFlightAfterRestartEnds) {
    Game game;
    enterGameOver(game.scene);
    cmdRestart_Click(game);
    const Scene afterRestart = game.scene;
    press(game, vbKeyUp);
    EXPECT_EQ(game.scene, afterRestart);

    timMissleController_Timer(game);
    press(game, vbKeyUp);
    EXPECT_TRUE(game.scene.imgYourMissles.Visible);
    EXPECT_EQ(game.scene.imgYourMissles.Left, ShipStart);
    EXPECT_EQ(game.scene.imgYourMissles.Top, LaunchTop);
}

// ---- The flight ----

TEST_F(Missile, FlightWithoutAHitEndsOnTheThirtyEighthTickAtMinus145) {
    Game game;
    // The neighbouring columns stand at 720 and 1320, so the missile passes them at distances of
    // 375 and 225. Both exceed the 187.5 that still counts as a hit.
    game.scene.imgYourShip.Left = 1095;  // between two columns of the formation
    press(game, vbKeyUp);
    const Scene launched = game.scene;
    for (int tick = 1; tick <= 38; ++tick) {
        SCOPED_TRACE(tick);
        timMissleController_Timer(game);
        EXPECT_EQ(game.scene.imgYourMissles.Top, LaunchTop - 200.0f * tick);
        EXPECT_EQ(game.scene.imgYourMissles.Left, 1095);
        // After 37 ticks the top is 7455 - 7400 = 55 and the missile still flies; the 38th tick
        // takes it to -145, which ends the flight.
        bool flying = tick < 38;
        EXPECT_EQ(game.scene.timMissleController.Enabled, flying);
        EXPECT_EQ(game.scene.imgYourMissles.Visible, flying);
    }
    EXPECT_EQ(game.scene.imgYourMissles.Top, -145);
    // Starting from the scene at launch, only the missile and its timer may differ, so an invader
    // hidden by mistake fails the comparison.
    Scene expected = launched;
    expected.imgYourMissles.Top = -145;
    expected.imgYourMissles.Visible = false;
    expected.timMissleController.Enabled = false;
    EXPECT_EQ(game.scene, expected) << "no invader hit";
    EXPECT_EQ(game.scene.lblScore.Caption, "000");
    EXPECT_EQ(game.curScore, 0);
}

TEST_F(Missile, FlightEndsWhenItsTopIsZeroOrLess) {
    struct Case {
        float topBeforeTick;
        bool ends;
    };
    // The bound is closed at zero: from 200 the tick reaches exactly 0 and ends the flight, while
    // from 200.5 it reaches 0.5 and the missile flies on.
    const Case cases[] = {{200, true}, {200.5f, false}, {199, true}, {400, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topBeforeTick);
        Game game;
        hideAllBaddies(game.scene);
        // The helper adds 200 again, so taking it off here puts the missile exactly at
        // topBeforeTick.
        placeMissileBeforeTick(game.scene, 10095, c.topBeforeTick - 200);
        timMissleController_Timer(game);
        EXPECT_EQ(game.scene.imgYourMissles.Top, c.topBeforeTick - 200);
        EXPECT_EQ(game.scene.imgYourMissles.Visible, !c.ends);
        EXPECT_EQ(game.scene.timMissleController.Enabled, !c.ends);
    }
}

TEST_F(Missile, TickThatEndsTheFlightAtTheTopStillHits) {
    Game game;
    // With the invader at 0 and the missile arriving at -50, the corners are 50 apart and the hit
    // counts, although the same tick also ends the flight. Ending the flight must therefore not
    // skip the search for hits.
    game.scene.imgBaddie(3).Top = 0;
    placeMissileBeforeTick(game.scene, game.scene.imgBaddie(3).Left, -50);
    timMissleController_Timer(game);
    EXPECT_EQ(game.scene.imgYourMissles.Top, -50);
    EXPECT_FALSE(game.scene.imgBaddie(3).Visible);
    EXPECT_FALSE(game.scene.imgYourMissles.Visible);
    EXPECT_FALSE(game.scene.timMissleController.Enabled);
    EXPECT_EQ(game.curScore, 300 * CurrencyScale);
    EXPECT_EQ(game.scene.lblScore.Caption, "$300.00");
}

// ---- The hits ----

TEST_F(Missile, HitGeometryComparesTopLeftCornersWithClosedBounds) {
    struct Case {
        const char* what;
        float missileLeft, missileTop;  // where the tick's move leaves the missile
        float baddieLeft, baddieTop, baddieWidth, baddieHeight;
        bool baddieVisible;
        bool hit;
    };
    // A hit needs a vertical distance of at most the invader's height and a horizontal one of at
    // most half its width, limits included. For 375 by 690 that is 187.5 and 690. The rows with a
    // height of 300 or a width of 500 show that the limits come from the invader itself and are
    // not fixed numbers.
    const Case cases[] = {
        {"same corner", 3000, 3000, 3000, 3000, 375, 690, true, true},
        {"one height below", 3000, 3690, 3000, 3000, 375, 690, true, true},
        {"one height above", 3000, 2310, 3000, 3000, 375, 690, true, true},
        {"just over a height below", 3000, 3690.25f, 3000, 3000, 375, 690, true, false},
        {"just over a height above", 3000, 2309.75f, 3000, 3000, 375, 690, true, false},
        {"half a width right", 3187.5f, 3000, 3000, 3000, 375, 690, true, true},
        {"half a width left", 2812.5f, 3000, 3000, 3000, 375, 690, true, true},
        {"just over half a width right", 3187.75f, 3000, 3000, 3000, 375, 690, true, false},
        {"just over half a width left", 2812.25f, 3000, 3000, 3000, 375, 690, true, false},
        {"both bounds at once", 3187.5f, 3690, 3000, 3000, 375, 690, true, true},
        {"hidden invader", 3000, 3000, 3000, 3000, 375, 690, false, false},
        {"the invader's own height", 3000, 3300, 3000, 3000, 375, 300, true, true},
        {"just over the invader's own height", 3000, 3300.5f, 3000, 3000, 375, 300, true, false},
        {"half the invader's own width", 3250, 3000, 3000, 3000, 500, 690, true, true},
        {"just over half its own width", 3250.5f, 3000, 3000, 3000, 500, 690, true, false},
        // Exactly 690.000001 and 187.500001 apart, but the differences round to single precision.
        {"height difference in single", 3000, 690, 3000, -0.000001f, 375, 690, true, true},
        {"width difference in single", 187.5f, 3000, -0.000001f, 3000, 375, 690, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        hideAllBaddies(game.scene);
        // Invader 12 is in the middle row, which is why a hit is worth 200 in the checks below.
        Image& baddie = game.scene.imgBaddie(12);
        baddie.Left = c.baddieLeft;
        baddie.Top = c.baddieTop;
        baddie.Width = c.baddieWidth;
        baddie.Height = c.baddieHeight;
        baddie.Visible = c.baddieVisible;
        placeMissileBeforeTick(game.scene, c.missileLeft, c.missileTop);

        timMissleController_Timer(game);
        EXPECT_EQ(game.curScore, c.hit ? 200 * CurrencyScale : 0);
        // Every case leaves the missile's top above 0, so a stopped timer can only come from a hit
        // and not from reaching the top.
        EXPECT_EQ(game.scene.timMissleController.Enabled, !c.hit);
        EXPECT_EQ(game.scene.imgYourMissles.Visible, !c.hit);
        EXPECT_EQ(game.scene.imgBaddie(12).Visible, c.baddieVisible && !c.hit);
    }
}

TEST_F(Missile, HitHidesInvaderAndMissileStopsTheFlightAndShowsTheScore) {
    Game game;
    game.curScore = 1000 * CurrencyScale;
    const Image& target = game.scene.imgBaddie(17);
    // The missile arrives at 960 + 100 = 1060. Invader 27 at 1680 is also within reach, 620 away,
    // but the lower index 17 is taken. The comparison of whole scenes would show it if 27 vanished
    // too.
    placeMissileBeforeTick(game.scene, target.Left, target.Top + 100);
    // This copy is taken after the missile is placed, so it already holds the running timer and
    // the starting position; only the effects of the tick are written over it.
    Scene expected = game.scene;
    expected.imgYourMissles.Top = target.Top + 100;
    expected.imgBaddie(17).Visible = false;
    expected.imgYourMissles.Visible = false;
    expected.timMissleController.Enabled = false;
    expected.lblScore.Caption = "$1,200.00";

    timMissleController_Timer(game);
    EXPECT_EQ(game.scene, expected);
    EXPECT_EQ(game.curScore, 1200 * CurrencyScale);
}

TEST_F(Missile, MissileOwnVisibilityIsNotConsulted) {
    Game game;
    const Image& target = game.scene.imgBaddie(4);
    placeMissileBeforeTick(game.scene, target.Left, target.Top);
    // Hidden again after the helper has shown it. Hits depend on the invader's visibility, not on
    // the missile's.
    game.scene.imgYourMissles.Visible = false;
    timMissleController_Timer(game);
    EXPECT_FALSE(game.scene.imgBaddie(4).Visible);
    EXPECT_EQ(game.curScore, 300 * CurrencyScale);
}

TEST_F(Missile, LowestIndexWinsWhereSeveralQualify) {
    struct Case {
        std::int16_t lower, higher;
    };
    // The pairs cover one column, neighbours in a row, the first and last index, and two rows side
    // by side.
    const Case cases[] = {{5, 15}, {2, 3}, {0, 29}, {18, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << " and " << c.higher);
        Game game;
        hideAllBaddies(game.scene);
        for (std::int16_t n : {c.higher, c.lower}) {
            game.scene.imgBaddie(n).Visible = true;
            game.scene.imgBaddie(n).Left = 5000;
            // All invaders share one Left, and their tops run from 4000 to 4290, so each is within
            // reach of the missile at 4100. In the pair 2 and 3 the higher index is nearer, 70
            // against 80, and still must not be chosen.
            game.scene.imgBaddie(n).Top = 4000 + 10 * n;
        }
        placeMissileBeforeTick(game.scene, 5000, 4100);
        timMissleController_Timer(game);
        EXPECT_FALSE(game.scene.imgBaddie(c.lower).Visible);
        EXPECT_TRUE(game.scene.imgBaddie(c.higher).Visible);
        EXPECT_FALSE(game.scene.timMissleController.Enabled);
    }
}

TEST_F(Missile, FliesThroughHiddenInvadersToTheNextVisibleOne) {
    struct Case {
        std::vector<std::int16_t> hidden;
        int ticks;
        float top;
        std::optional<std::int16_t> hit;
    };
    // Fired from the start, the missile rises along the column of invaders 5, 15 and 25.
    const Case cases[] = {
        {{}, 26, 2255, 25},
        {{25}, 30, 1455, 15},
        {{25, 15}, 34, 655, 5},
        {{25, 15, 5}, 38, -145, std::nullopt},
    };
    // The tick counts follow from the invader's top plus its height. Row 2 is in reach from 1680 +
    // 690 = 2370 upwards: tick 25 leaves the missile at 2455, too low, and tick 26 at 2255. Row 1
    // needs 1650 and is hit at 1455, row 0 needs 810 and is hit at 655.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        Game game;
        for (std::int16_t n : c.hidden) {
            game.scene.imgBaddie(n).Visible = false;
        }
        press(game, vbKeyUp);
        EXPECT_EQ(flyUntilTheFlightEnds(game), c.ticks);
        EXPECT_EQ(game.scene.imgYourMissles.Top, c.top);
        int visible = 0;
        for (std::int16_t n = 0; n < 30; ++n) {
            visible += game.scene.imgBaddie(n).Visible ? 1 : 0;
        }
        // Counting all 30 shows that one flight takes at most one invader besides those hidden
        // beforehand.
        EXPECT_EQ(visible, 30 - static_cast<int>(c.hidden.size()) - (c.hit ? 1 : 0));
        if (c.hit) {
            EXPECT_FALSE(game.scene.imgBaddie(*c.hit).Visible);
        }
    }
}

// ---- The prize money ----

TEST_F(Missile, AwardIsTheRowPointsPlusFivePerWave) {
    struct Case {
        std::int16_t intLevel;
        std::int16_t baddie;
        std::int64_t award;
    };
    // The award is 300, 200 or 100 by row plus 5 * intLevel: at level 1 invader 14 gives 200 + 5 =
    // 205. Levels 6493 and 6494 lie on either side of 32767, the 16-bit maximum, with 32765 and
    // 32770. The highest level gives 5 * 32767 + 300 = 164135, so the sum needs a wider type.
    const Case cases[] = {
        {0, 0, 300},      {0, 9, 300},      {0, 10, 200},       {0, 19, 200},        {0, 20, 100},
        {0, 29, 100},     {1, 0, 305},      {1, 14, 205},       {1, 27, 105},        {2, 3, 310},
        {6493, 0, 32765}, {6494, 0, 32770}, {32767, 0, 164135}, {32767, 29, 163935},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.intLevel << ", invader " << c.baddie);
        Game game;
        game.intLevel = c.intLevel;
        // A score other than zero shows that the award is added to it and does not replace it.
        game.curScore = 1234 * CurrencyScale;
        const Image& target = game.scene.imgBaddie(c.baddie);
        // Placed corner on corner, the target is the lowest index in reach, because the row above
        // is 840 or 720 away and the height is only 690.
        placeMissileBeforeTick(game.scene, target.Left, target.Top);
        timMissleController_Timer(game);
        EXPECT_FALSE(game.scene.imgBaddie(c.baddie).Visible);
        EXPECT_EQ(game.curScore, (1234 + c.award) * CurrencyScale);
        EXPECT_EQ(game.scene.lblScore.Caption, currencyText(game.curScore));
    }
}

TEST_F(Missile, FirstWaveHitsOfEachRowShowTheRunningTotal) {
    struct Case {
        std::int16_t baddie;
        std::int64_t total;
        const char* caption;
    };
    const Case cases[] = {{2, 300, "$300.00"}, {12, 500, "$500.00"}, {22, 600, "$600.00"}};
    // One game serves all cases, so the totals build up: 300, then 300 + 200 = 500, then 500 + 100
    // = 600.
    Game game;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baddie);
        const Image& target = game.scene.imgBaddie(c.baddie);
        placeMissileBeforeTick(game.scene, target.Left, target.Top);
        timMissleController_Timer(game);
        EXPECT_EQ(game.curScore, c.total * CurrencyScale);
        EXPECT_EQ(game.scene.lblScore.Caption, c.caption);
    }
}

// Steps the ship to the position that fires into the given column of the formation.
void aimAtColumn(Game& game, int column) {
    // Columns are 600 apart but the ship steps by 375, so it seldom stands right under one. The
    // nearest step is close enough: for column 1, 600 / 375 = 1.6 rounds to 2, giving 1470 against
    // 1320. The difference of 150 is within the 187.5 of a hit.
    float columnLeft = 720.0f + 600.0f * static_cast<float>(column);
    float target = 720.0f + 375.0f * std::round((columnLeft - 720.0f) / 375.0f);
    // The loops end because the target lies on the ship's own grid of steps and between its
    // bounds. These whole numbers are exact in a float, so the ship meets the target precisely.
    while (game.scene.imgYourShip.Left < target) {
        press(game, vbKeyRight);
    }
    while (game.scene.imgYourShip.Left > target) {
        press(game, vbKeyLeft);
    }
}

// Ten columns of 300 + 200 + 100 make 6000, and 30 invaders at 5 more per level make 150. Level 9
// thus gives 6000 + 1350 = 7350.
TEST_F(Missile, WholeWaveIsWorth6000Plus150PerWave) {
    const std::int16_t levels[] = {0, 1, 2, 9};
    for (std::int16_t level : levels) {
        SCOPED_TRACE(level);
        Game game;
        game.intLevel = level;
        buildFormation(game.scene);
        for (int column = 0; column < 10; ++column) {
            aimAtColumn(game, column);
            // The missile comes from below and meets the lowest visible invader first, so the rows
            // fall in the order 2, 1, 0, with one launch for each.
            for (int row = 2; row >= 0; --row) {
                press(game, vbKeyUp);
                flyUntilTheFlightEnds(game);
                EXPECT_FALSE(
                    game.scene.imgBaddie(static_cast<std::int16_t>(row * 10 + column)).Visible);
            }
        }
        EXPECT_EQ(game.curScore, (6000 + 150 * level) * CurrencyScale);
    }
}

TEST_F(Missile, LaunchedDuringGameOverDestroysAndScores) {
    Game game;
    game.intLevel = 1;
    enterGameOver(game.scene);
    press(game, vbKeyUp);
    flyUntilTheFlightEnds(game);
    // The ship has not moved from 3720, which is exactly column 5, so the first invader met is 25.
    // It earns 100 + 5 at level 1.
    EXPECT_FALSE(game.scene.imgBaddie(25).Visible);
    EXPECT_EQ(game.curScore, 105 * CurrencyScale);
    EXPECT_EQ(game.scene.lblScore.Caption, "$105.00");
    EXPECT_TRUE(game.scene.fradestroyed.Visible);
    // The launch may restart the missile's timer only; the invaders and their shots stay halted
    // behind the message.
    EXPECT_FALSE(game.scene.timBaddieController.Enabled);
    EXPECT_FALSE(game.scene.timBaddieShotTimer.Enabled);
}

TEST_F(Missile, RestartHiddenFlightEndsWithoutAHitAndTheOldTextStays) {
    Game game;
    press(game, vbKeyUp);
    flyUntilTheFlightEnds(game);
    ASSERT_EQ(game.scene.lblScore.Caption, "$100.00");
    // Level, score and caption are set by hand to stand for a longer game, so that what the
    // restart resets can be told from what it leaves.
    game.intLevel = 4;
    game.curScore = 8520 * CurrencyScale;
    game.scene.lblScore.Caption = currencyText(game.curScore);
    enterGameOver(game.scene);
    cmdRestart_Click(game);

    Scene expected = game.scene;
    // The top of -200 is one tick's lift from 0, which is not above zero and so ends the flight.
    // No invader may change in that tick.
    expected.imgYourMissles.Top = -200;
    expected.timMissleController.Enabled = false;
    timMissleController_Timer(game);
    EXPECT_EQ(game.scene, expected);
    EXPECT_EQ(game.curScore, 0);
    // The restart sets the score to 0 but leaves the caption, which changes only when the next hit
    // writes a new amount.
    EXPECT_EQ(game.scene.lblScore.Caption, "$8,520.00");

    press(game, vbKeyUp);
    flyUntilTheFlightEnds(game);
    // The amount also shows that the level went back to 0: at the level of 4 set above, the same
    // invader would have earned 100 + 20 = 120.
    EXPECT_EQ(game.scene.lblScore.Caption, "$100.00") << "the new game's first hit alone";
}

// ---- The currency text ----

struct CurrencyCase {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and made of letters, digits or underscores.
    const char* name;
    // Pairs of variable name and value. The cases expect LC_ALL to win over LC_MONETARY and that
    // over LANG, with an empty value counting as unset and LC_NUMERIC having no say.
    std::vector<std::pair<const char*, const char*>> environment;
    // The amount in the scaled units of Game's score: 5000 is expected to read as 0.50, so one
    // whole currency unit is 10000.
    std::int64_t curScore;
    const char* text;
};

// The instantiation below puts the prefix Locales before this suite's name, which keeps it apart
// from the plain TEST that also uses the name CurrencyText.
class CurrencyText : public testing::TestWithParam<CurrencyCase> {};

TEST_P(CurrencyText, FollowsTheMonetaryRegionalSettings) {
    const CurrencyCase& c = GetParam();
    // Has to be a named object that lives until the end of the test; a temporary would be gone
    // before currencyText is called.
    LocaleEnvironment environment(c.environment);
    EXPECT_EQ(currencyText(c.curScore), c.text);
}

// Qt's own regional data, as on a machine without generated C library locales.
INSTANTIATE_TEST_SUITE_P(
    Locales, CurrencyText,
    testing::Values(
        CurrencyCase{"UsEnglish300", {{"LC_ALL", "en_US.UTF-8"}}, 300 * CurrencyScale, "$300.00"},
        CurrencyCase{
            "UsEnglish6000", {{"LC_ALL", "en_US.UTF-8"}}, 6000 * CurrencyScale, "$6,000.00"},
        CurrencyCase{
            "UsEnglish12150", {{"LC_ALL", "en_US.UTF-8"}}, 12150 * CurrencyScale, "$12,150.00"},
        CurrencyCase{"UsEnglishZero", {{"LC_ALL", "en_US.UTF-8"}}, 0, "$0.00"},
        CurrencyCase{"UsEnglishBelowOne", {{"LC_ALL", "en_US.UTF-8"}}, 5000, "$0.50"},
        CurrencyCase{"UsEnglishLarge",
                     {{"LC_ALL", "en_US.UTF-8"}},
                     1234567 * CurrencyScale,
                     "$1,234,567.00"},
        CurrencyCase{
            "UsEnglishByLang", {{"LANG", "en_US.UTF-8"}}, 12150 * CurrencyScale, "$12,150.00"},
        CurrencyCase{"UsEnglishByMonetary",
                     {{"LC_MONETARY", "en_US.UTF-8"}},
                     12150 * CurrencyScale,
                     "$12,150.00"},
        CurrencyCase{
            "German", {{"LC_ALL", "de_DE.UTF-8"}}, 12150 * CurrencyScale, "12.150,00\u00a0\u20ac"},
        CurrencyCase{"French",
                     {{"LC_ALL", "fr_FR.UTF-8"}},
                     12150 * CurrencyScale,
                     "12\u202f150,00\u00a0\u20ac"},
        CurrencyCase{
            "Japanese", {{"LC_ALL", "ja_JP.UTF-8"}}, 12150 * CurrencyScale, "\uffe512,150"},
        // The C library's own C locale: no symbol and no digit grouping.
        CurrencyCase{"C", {{"LC_ALL", "C"}}, 12150 * CurrencyScale, "12150.00"},
        CurrencyCase{"Posix", {{"LC_ALL", "POSIX"}}, 12150 * CurrencyScale, "12150.00"},
        CurrencyCase{"CUtf8", {{"LC_ALL", "C.UTF-8"}}, 12150 * CurrencyScale, "12150.00"},
        CurrencyCase{"CUtf8ByLang", {{"LANG", "C.UTF-8"}}, 10300 * CurrencyScale, "10300.00"},
        CurrencyCase{"CUtf8Lower", {{"LC_ALL", "C.utf8"}}, 300 * CurrencyScale, "300.00"},
        CurrencyCase{"CLarge", {{"LC_ALL", "C"}}, 1234567 * CurrencyScale, "1234567.00"},
        CurrencyCase{"CBelowOne", {{"LC_ALL", "C"}}, 5000, "0.50"},
        CurrencyCase{"NothingSet", {}, 12150 * CurrencyScale, "12150.00"},
        CurrencyCase{"CMonetaryBeatsLang",
                     {{"LANG", "en_US.UTF-8"}, {"LC_MONETARY", "C.UTF-8"}},
                     12150 * CurrencyScale,
                     "12150.00"},
        CurrencyCase{"MonetaryBeatsCLang",
                     {{"LANG", "C.UTF-8"}, {"LC_MONETARY", "en_US.UTF-8"}},
                     12150 * CurrencyScale,
                     "$12,150.00"},
        CurrencyCase{"AllBeatsLang",
                     {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}},
                     12150 * CurrencyScale,
                     "12.150,00\u00a0\u20ac"},
        CurrencyCase{"EmptyAllCountsAsUnset",
                     {{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}},
                     12150 * CurrencyScale,
                     "12.150,00\u00a0\u20ac"},
        CurrencyCase{"MonetaryBeatsLangAndNumeric",
                     {{"LANG", "en_US.UTF-8"},
                      {"LC_NUMERIC", "en_US.UTF-8"},
                      {"LC_MONETARY", "de_DE.UTF-8"}},
                     12150 * CurrencyScale,
                     "12.150,00\u00a0\u20ac"},
        CurrencyCase{"NumericAloneChangesNothing",
                     {{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}},
                     12150 * CurrencyScale,
                     "$12,150.00"}),
    [](const testing::TestParamInfo<CurrencyCase>& info) { return std::string(info.param.name); });

// In the locales that every C library has built in, the text is what strfmon gives.
TEST(CurrencyText, InTheBuiltInLocalesIsTheCLibrarysOwn) {
    // Kept as a string of its own, because a later setlocale call may overwrite the text behind
    // the returned pointer. The locale belongs to the whole process, so it is put back at the end.
    const std::string saved = std::setlocale(LC_MONETARY, nullptr);
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        SCOPED_TRACE(name);
        LocaleEnvironment environment{{{"LC_ALL", name}}};
        // The two sides get their locale in different ways: strfmon goes by the C library's
        // current locale, set here, while currencyText is given the environment set above.
        ASSERT_NE(std::setlocale(LC_MONETARY, name), nullptr);
        for (std::int64_t amount : {0, 300, 10300, 12150, 1234567}) {
            char text[64];
            // strfmon returns -1 when it fails and the buffer's contents are then undefined, so
            // the test must stop before comparing the text.
            ASSERT_GT(strfmon(text, sizeof text, "%n", static_cast<double>(amount)), 0);
            // strfmon takes whole currency units and currencyText scaled ones, hence the factor on
            // one side only.
            EXPECT_EQ(currencyText(amount * CurrencyScale), text) << amount;
        }
    }
    std::setlocale(LC_MONETARY, saved.c_str());
}

}  // namespace
}  // namespace zorvani
