// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ostream>

#include "game/game.h"
#include "model/timers.h"

namespace zorvani {
namespace {

// Ticks the invaders' shots by calling timBaddieShotTimer_Timer on a hand-set game and reads the
// scene afterwards. A test takes a Game from playing(), places shots with fire(), ticks, and
// compares positions, visibility and the outcome through expectPlaying, inGameOver or
// expectWreckAt. Together the cases fix the order within a tick for one shot: it falls by its
// height, vanishes if it is then past the window's bottom, and is tested against the ship only if
// it still shows. The last test adds a TimerSchedule to show that nothing comes due after a loss.
constexpr float ShipLeft = 3720;  // designed
constexpr float ShipTop = 7680;   // designed
// A maximized window on a 1080-pixel screen, frame included.
constexpr float WindowTop = 0;
// A shot vanishes past Top + Height, here 0 + 16200, so a shot near the ship's top at 7680 stays
// clear of that limit unless a test shrinks the window.
constexpr float WindowHeight = 16200;

Game playing() {
    Game game;
    game.scene.frmZorvani.Top = WindowTop;
    game.scene.frmZorvani.Height = WindowHeight;
    return game;
}

// The returned reference points into game.scene, so a test can read the shot after the tick, but
// only while that Game lives. Height is left as designed, 375.
Shape& fire(Game& game, std::int16_t index, float left, float top) {
    Shape& shot = game.scene.shaBaddieShot(index);
    shot.Visible = true;
    shot.Left = left;
    shot.Top = top;
    return shot;
}

// True only when the frame shows and all three timers are off. A false result therefore does not
// prove that play goes on; expectPlaying checks that.
bool inGameOver(const Scene& scene) {
    return scene.fradestroyed.Visible && !scene.timBaddieShotTimer.Enabled &&
           !scene.timMissleController.Enabled && !scene.timBaddieController.Enabled;
}

void expectPlaying(const Scene& scene) {
    EXPECT_TRUE(scene.timBaddieShotTimer.Enabled);
    EXPECT_TRUE(scene.timBaddieController.Enabled);
    EXPECT_FALSE(scene.fradestroyed.Visible);
    EXPECT_FALSE(scene.imgYourDead.Visible);
}

// The wreck must lie where the ship was at the strike, so a test that moves the ship passes the
// new Left.
void expectWreckAt(const Scene& scene, float left) {
    EXPECT_TRUE(inGameOver(scene));
    EXPECT_TRUE(scene.imgYourDead.Visible);
    EXPECT_EQ(scene.imgYourDead.Left, left);
    EXPECT_EQ(scene.imgYourDead.Top, ShipTop);
}

TEST(ShotTick, VisibleShotsFallByTheirOwnHeightAndHiddenOnesStay) {
    Game game = playing();
    fire(game, 0, 720, 240);
    Shape& tall = fire(game, 4, 6720, 1000);
    // A height other than 375 shows that the fall is the shot's own height: 1000 becomes 1500, not
    // 1375.
    tall.Height = 500;
    Shape& hidden = game.scene.shaBaddieShot(7);
    hidden.Left = ShipLeft;
    hidden.Top = ShipTop;

    timBaddieShotTimer_Timer(game);

    EXPECT_EQ(game.scene.shaBaddieShot(0).Top, 615);
    EXPECT_EQ(game.scene.shaBaddieShot(0).Left, 720);
    EXPECT_EQ(tall.Top, 1500);
    // A hidden shot right on the ship is neither moved nor tested.
    EXPECT_EQ(hidden.Top, ShipTop);
    EXPECT_FALSE(hidden.Visible);
    expectPlaying(game.scene);
}

struct ZoneCase {
    float shipLeft;
    float offset;  // shot Left minus ship Left
    bool strikes;
};

void PrintTo(const ZoneCase& c, std::ostream* out) {
    *out << "ship at " << c.shipLeft << ", shot at " << c.offset
         << (c.strikes ? " strikes" : " passes");
}

class StrikeZone : public testing::TestWithParam<ZoneCase> {};

TEST_P(StrikeZone, ReachesFromHalfAShipLeftToOneAndAHalfRightBothEndsIncluded) {
    const ZoneCase& c = GetParam();
    Game game = playing();
    game.scene.imgYourShip.Left = c.shipLeft;
    // 7305 + 375 = 7680, the ship's top, so the vertical condition is met on this tick and the
    // horizontal offset alone decides.
    Shape& shot = fire(game, 2, c.shipLeft + c.offset, 7305);

    timBaddieShotTimer_Timer(game);

    EXPECT_EQ(inGameOver(game.scene), c.strikes);
    EXPECT_EQ(game.scene.imgYourDead.Visible, c.strikes);
    EXPECT_TRUE(shot.Visible);  // the striking shot is not hidden
}

// The ship is 375 wide, so the zone runs from -187.5 to 1.5 * 375 = 562.5. Halves are exact in
// float, which lets the cases sit on the bounds themselves; -188 and 563 lie just outside.
// Repeating them at 720 and 10095 shows that the zone moves with the ship.
INSTANTIATE_TEST_SUITE_P(ShotTick, StrikeZone,
                         testing::Values(ZoneCase{3720, -187.5f, true},
                                         ZoneCase{3720, 562.5f, true}, ZoneCase{3720, -188, false},
                                         ZoneCase{3720, 563, false}, ZoneCase{3720, 187.5f, true},
                                         ZoneCase{720, -187.5f, true}, ZoneCase{720, -188, false},
                                         ZoneCase{10095, 562.5f, true},
                                         ZoneCase{10095, 563, false}));

TEST(ShotTick, StrikesOnTheTickThatBringsTheShotToTheShipsTop) {
    struct Case {
        float topBefore;
        bool strikes;
    };
    // The top is compared after the fall: 7305 lands on 7680 and strikes, 7304 lands on 7679 and
    // is one short.
    const Case cases[] = {{7305, true}, {7304, false}, {6930, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topBefore);
        Game game = playing();
        Shape& shot = fire(game, 0, ShipLeft, c.topBefore);

        timBaddieShotTimer_Timer(game);

        EXPECT_EQ(shot.Top, c.topBefore + 375);
        EXPECT_EQ(inGameOver(game.scene), c.strikes);
    }
}

TEST(ShotTick, AShotJustAboveTheShipStrikesOnTheNextTick) {
    Game game = playing();
    Shape& shot = fire(game, 0, ShipLeft, 7304);
    timBaddieShotTimer_Timer(game);
    expectPlaying(game.scene);

    // The shot goes from 7679 to 8054 and is never exactly at 7680, so the test must be "at or
    // below the ship's top", not equality.
    timBaddieShotTimer_Timer(game);

    EXPECT_EQ(shot.Top, 8054);
    expectWreckAt(game.scene, ShipLeft);
}

TEST(ShotTick, VanishesOnlyBeyondTheWindowsOuterBottom) {
    struct Case {
        float windowTop;
        float windowHeight;
        float topAfter;
        bool visible;
    };
    // Far from the ship, so only the vanishing is seen.
    const Case cases[] = {
        {0, 16200, 16200, true},     {0, 16200, std::nextafter(16200.0f, 20000.0f), false},
        {0, 16200, 16575, false},    {-120, 16320, 16200, true},
        {-120, 16320, 16201, false}, {1500, 6660, 8160, true},
        {1500, 6660, 8161, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topAfter);
        Game game = playing();
        game.scene.frmZorvani.Top = c.windowTop;
        game.scene.frmZorvani.Height = c.windowHeight;
        // Starting one fall higher makes the tick land exactly on topAfter. The limit is windowTop
        // + windowHeight, for example -120 + 16320 = 16200: a shot at 16200 stays, one at 16201
        // goes.
        Shape& shot = fire(game, 5, 720, c.topAfter - 375);
        game.scene.imgYourShip.Left = 10095;

        timBaddieShotTimer_Timer(game);

        EXPECT_EQ(shot.Top, c.topAfter);
        EXPECT_EQ(shot.Visible, c.visible);
    }
}

TEST(ShotTick, AShotThatVanishesCannotStrikeInThatTick) {
    Game game = playing();
    // The fall ends at 8055, past 8000 but also below the ship's top and in its zone. Testing for
    // the strike before the vanishing would end the game here.
    game.scene.frmZorvani.Height = 8000;
    Shape& shot = fire(game, 3, ShipLeft, 7680);

    timBaddieShotTimer_Timer(game);

    EXPECT_EQ(shot.Top, 8055);
    EXPECT_FALSE(shot.Visible);
    expectPlaying(game.scene);
}

TEST(ShotTick, AShotOnTheThresholdStillStrikes) {
    Game game = playing();
    game.scene.frmZorvani.Height = 8055;
    Shape& shot = fire(game, 3, ShipLeft, 7680);

    timBaddieShotTimer_Timer(game);

    EXPECT_TRUE(shot.Visible);
    expectWreckAt(game.scene, ShipLeft);
}

TEST(ShotTick, TwoStrikesInOneTickLeaveTheStateOfOne) {
    Game once = playing();
    fire(once, 1, ShipLeft, 7305);
    fire(once, 6, 720, 7305);
    Game twice = playing();
    fire(twice, 1, ShipLeft, 7305);
    // An offset of 375 is within 562.5, so both shots strike; the wreck must still be at the
    // ship's Left.
    fire(twice, 6, ShipLeft + 375, 7305);

    timBaddieShotTimer_Timer(once);
    timBaddieShotTimer_Timer(twice);

    expectWreckAt(once.scene, ShipLeft);
    expectWreckAt(twice.scene, ShipLeft);
    EXPECT_TRUE(twice.scene.shaBaddieShot(1).Visible);
    EXPECT_TRUE(twice.scene.shaBaddieShot(6).Visible);
}

TEST(ShotTick, ShotsAfterTheStrikingOneStillFallInThatTick) {
    Game game = playing();
    fire(game, 0, 720, 1000);
    // Shot 4 strikes in the middle of the row. Leaving the loop there would keep shots 5 and 9 at
    // their old tops, and shot 9 would not vanish at 16375.
    fire(game, 4, ShipLeft, 7305);
    fire(game, 5, 1320, 2000);
    fire(game, 9, 9720, 16000);

    timBaddieShotTimer_Timer(game);

    expectWreckAt(game.scene, ShipLeft);
    const Scene& scene = game.scene;
    EXPECT_EQ(scene.shaBaddieShot(0).Top, 1375);
    EXPECT_EQ(scene.shaBaddieShot(4).Top, 7680);
    EXPECT_EQ(scene.shaBaddieShot(5).Top, 2375);
    EXPECT_EQ(scene.shaBaddieShot(9).Top, 16375);
    EXPECT_FALSE(scene.shaBaddieShot(9).Visible);
}

TEST(ShotTick, AShotBelowTheShipStrikesWhenTheShipStepsUnderIt) {
    Game game = playing();
    Shape& shot = fire(game, 8, ShipLeft + 1500, 8000);
    timBaddieShotTimer_Timer(game);
    expectPlaying(game.scene);
    EXPECT_EQ(shot.Top, 8375);  // below the ship's bottom edge, 8265

    // The offset shrinks from 1500 to 375, inside the zone. The shot strikes although it has
    // passed the ship's bottom edge, as the vertical test has no lower limit.
    game.scene.imgYourShip.Left = ShipLeft + 1125;
    timBaddieShotTimer_Timer(game);

    expectWreckAt(game.scene, ShipLeft + 1125);
}

TEST(ShotTick, AfterTheLossTheShotsStandStillAndTheShipLeavesTheWreckBehind) {
    using namespace std::chrono_literals;
    Game game = playing();
    fire(game, 2, ShipLeft, 7305);
    fire(game, 3, 720, 3000);
    TimerSchedule schedule(game.scene, 0ms);
    auto tick = schedule.takeDue(100ms);
    ASSERT_TRUE(tick && tick->timer == TimerId::Shot);
    timBaddieShotTimer_Timer(game);
    // The schedule is given the scene after the handler has run, since the handler is what
    // switched the timers off.
    schedule.afterEvent(game.scene, 100ms);
    expectWreckAt(game.scene, ShipLeft);

    game.scene.imgYourShip.Left = ShipLeft - 375;
    schedule.afterEvent(game.scene, 150ms);
    EXPECT_FALSE(schedule.takeDue(10s));

    EXPECT_EQ(game.scene.shaBaddieShot(2).Top, 7680);
    EXPECT_EQ(game.scene.shaBaddieShot(3).Top, 3375);
    expectWreckAt(game.scene, ShipLeft);
}

}  // namespace
}  // namespace zorvani
