// SPDX-License-Identifier: MIT
// The fleet tick: marching, turning, reaching the ship's line, firing and new waves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/game.h"

namespace zorvani {
namespace {

// Drives the fleet's timer handler directly, one call per tick, and checks the scene it leaves
// behind. Each case starts from a fresh Game, sets positions, visibility, tags or the level,
// queues the random numbers the tick will draw, and then compares exact floats. The order within a
// tick matters throughout: the wave label is written, the invaders are handled in index order, and
// only then comes a turn with its drop, or a new wave. Positions are judged as they stood before
// the move, so a limit crossed in one tick takes effect in the next.
constexpr float NeverFires = 0.999f;

// The default of 30 covers one tick, which draws a number for each invader. Queued numbers come
// out in the order given, so calls can be chained to pick out a single invader.
void queueRolls(Game& game, float u, int count = 30) {
    for (int i = 0; i < count; ++i) {
        game.rnd.queue(u);
    }
}

void hideAllBut(Scene& scene, std::int16_t kept) {
    for (std::int16_t j = 0; j < 30; ++j) {
        scene.imgBaddie(j).Visible = j == kept;
    }
}

void hideAll(Scene& scene) {
    // No invader has index -1, so none is kept.
    hideAllBut(scene, -1);
}

int visibleShots(const Scene& scene) {
    int count = 0;
    for (std::int16_t k = 0; k < 10; ++k) {
        count += scene.shaBaddieShot(k).Visible ? 1 : 0;
    }
    return count;
}

// Game over needs both signs: the frame on show and all three timers stopped.
bool inGameOver(const Scene& scene) {
    return scene.fradestroyed.Visible && !scene.timBaddieController.Enabled &&
           !scene.timBaddieShotTimer.Enabled && !scene.timMissleController.Enabled;
}

TEST(FleetTick, FirstTickShowsWaveOne) {
    Game game;
    // The scene starts with "0", so it is the tick that puts the wave number there.
    ASSERT_EQ(game.scene.lblLevel.Caption, "0");
    timBaddieController_Timer(game);
    EXPECT_EQ(game.scene.lblLevel.Caption, " 1");
}

TEST(FleetTick, WaveLabelIsLevelPlusOneWithALeadingBlank) {
    struct Case {
        std::int16_t intLevel;
        const char* caption;
    };
    // The last case expects 32768, one more than a 16-bit integer holds, so the sum must not be
    // made in the level's own type.
    const Case cases[] = {{0, " 1"},     {1, " 2"},         {9, " 10"},       {327, " 328"},
                          {328, " 329"}, {32766, " 32767"}, {32767, " 32768"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intLevel);
        Game game;
        game.intLevel = c.intLevel;
        timBaddieController_Timer(game);
        EXPECT_EQ(game.scene.lblLevel.Caption, c.caption);
    }
}

// The designed first wave, no invader destroyed, no shot tick: the tick numbers of the turns.
TEST(FleetTick, DesignedFirstWaveMarchesTurnsAndReachesTheShipAsWorkedOut) {
    Game game;
    // References, so they follow the invaders from tick to tick. These two columns are the
    // outermost and the first to reach either side.
    const Image& column0 = game.scene.imgBaddie(20);
    const Image& column9 = game.scene.imgBaddie(29);
    std::vector<int> turnTicks;
    int gameOverTick = 0;
    for (int n = 1; n <= 530 && gameOverTick == 0; ++n) {
        const std::string tagBefore = column9.Tag;
        const float column0Before = column0.Left;
        const float column9Before = column9.Left;
        timBaddieController_Timer(game);
        if (column9.Tag != tagBefore) {
            turnTicks.push_back(n);
        }
        if (n == 30) {
            // Column 9 starts at 6120 and has made 29 steps of 137.5 by now, giving 10107.5. A
            // tick earlier it stood at 9970, short of 10000, so the turn falls on tick 30, after
            // one more step to 10245.
            EXPECT_EQ(column9Before, 10107.5f);
            EXPECT_EQ(column9.Left, 10245.0f);
            EXPECT_EQ(column9.Top, 2025.0f);
            EXPECT_EQ(column9.Tag, "-1");
        }
        if (n == 59) {
            // After 30 steps right column 0 stood at 4845, and 28 steps left bring it to 995,
            // below the left limit of 1000.
            EXPECT_EQ(column0Before, 995.0f);
            EXPECT_EQ(column0.Left, 857.5f);
            EXPECT_EQ(column0.Tag, "1");
        }
        if (n == 523) {
            // The bottom row starts at 1680 and has dropped 18 times by 345, which gives 7890.
            // After 17 drops it was at 7545, still above the ship's line at 7680.
            EXPECT_EQ(column0.Top, 7890.0f);
        }
        if (game.scene.fradestroyed.Visible) {
            gameOverTick = n;
        }
    }
    ASSERT_EQ(turnTicks.size(), 18u);
    EXPECT_EQ(turnTicks[0], 30);
    EXPECT_EQ(turnTicks[1], 59);
    // Turns after the first come 29 ticks apart, so the eighteenth is at 30 + 17 x 29 = 523.
    EXPECT_EQ(turnTicks[17], 523);
    // One tick after the last drop, because the line is checked before the turn lowers the
    // formation.
    EXPECT_EQ(gameOverTick, 524);
    EXPECT_TRUE(inGameOver(game.scene));
}

TEST(FleetTick, StepGrowsWithTheWave) {
    struct Case {
        std::int16_t intLevel;
        float step;
    };
    // The step is 137.5 plus 12.5 per level: level 5 gives 137.5 + 62.5 = 200. The value for level
    // 70 is the next float above 1012.5, so the comparison also pins the rounding of the game's
    // arithmetic.
    const Case cases[] = {{0, 137.5f}, {1, 150.0f},  {2, 162.5f},  {5, 200.0f},
                          {9, 250.0f}, {14, 312.5f}, {15, 325.0f}, {70, 1012.50006f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intLevel);
        Game game;
        game.intLevel = c.intLevel;
        Image& baddie = game.scene.imgBaddie(13);
        // Starting from 0, the new Left is the step itself.
        baddie.Left = 0;
        timBaddieController_Timer(game);
        EXPECT_EQ(baddie.Left, c.step);
    }
}

TEST(FleetTick, LeftwardInvaderStepsBack) {
    Game game;
    for (std::int16_t j = 0; j < 30; ++j) {
        game.scene.imgBaddie(j).Tag = "-1";
        // Moves column 0 from 720 to 2720, clear of the left limit of 1000, so that no turn mixes
        // into the tick.
        game.scene.imgBaddie(j).Left += 2000;
    }
    timBaddieController_Timer(game);
    EXPECT_EQ(game.scene.imgBaddie(0).Left, 2720.0f - 137.5f);
    EXPECT_EQ(game.scene.imgBaddie(29).Left, 8120.0f - 137.5f);
}

// A visible invader fires when the largest integer not above u x M is at most 10, a roll below 1
// counting as 1: just under u = 11/M it fires, just over it does not.
TEST(FleetTick, FireChanceFollowsTheWave) {
    struct Case {
        std::int16_t intLevel;
        float u;
        bool fires;
    };
    std::vector<Case> cases;
    for (std::int16_t level : {0, 1, 4, 5, 10, 13, 14}) {
        // M is 1500 less 100 per level, so the limit runs from 11/1500, about 0.0073, at level 0
        // to 11/100 at level 14. The neighbouring floats are tested and not the limit itself,
        // whose rounding could fall on either side.
        const float boundary = static_cast<float>(11.0 / (1500 - level * 100));
        cases.push_back({level, std::nextafter(boundary, 0.0f), true});
        cases.push_back({level, std::nextafter(boundary, 1.0f), false});
        cases.push_back({level, 0.0f, true});
    }
    cases.push_back({0, 10.0f / 1500, true});
    cases.push_back({0, NeverFires, false});
    // From level 15 on M is zero or negative, so no product exceeds 10 and every roll fires, even
    // the one called NeverFires.
    for (std::int16_t level : {15, 16, 327, 328, 32766, 32767}) {
        cases.push_back({level, 0.0f, true});
        cases.push_back({level, NeverFires, true});
        cases.push_back({level, std::nextafter(1.0f, 0.0f), true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "intLevel " << c.intLevel << ", u " << c.u);
        Game game;
        game.intLevel = c.intLevel;
        hideAllBut(game.scene, 0);
        game.rnd.queue(c.u);
        // The hidden invaders get rolls that would fire, so a shot from one of them would spoil
        // the count.
        queueRolls(game, 0.0f, 29);
        timBaddieController_Timer(game);
        EXPECT_EQ(visibleShots(game.scene), c.fires ? 1 : 0);
    }
}

TEST(FleetTick, SideThresholdTurnsTheFormation) {
    struct Case {
        const char* tag;
        float left;
        bool turns;
    };
    // The right limit includes 10000 itself, while the left one starts below 1000. Each limit
    // counts only for an invader moving towards it: 999 moving right and 10000 moving left do not
    // turn.
    const Case cases[] = {
        {"1", 10000.0f, true},  {"1", 9999.999f, false}, {"1", 999.0f, false},
        {"-1", 1000.0f, false}, {"-1", 999.9999f, true}, {"-1", 10000.0f, false},
        {"1", 12000.0f, true},  {"-1", -500.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Tag " << c.tag << ", Left " << c.left);
        Game game;
        Scene& scene = game.scene;
        for (std::int16_t j = 0; j < 30; ++j) {
            scene.imgBaddie(j).Tag = c.tag;
        }
        // Only invader 7 can cause a turn. Otherwise column 0, at 720, would turn a leftward
        // formation in every case.
        hideAllBut(scene, 7);
        scene.imgBaddie(7).Left = c.left;
        const float step = std::string(c.tag) == "1" ? 137.5f : -137.5f;
        timBaddieController_Timer(game);

        // The invader at the threshold still makes its move before the turn.
        EXPECT_EQ(scene.imgBaddie(7).Left, c.left + step);
        // A turn reverses and lowers the whole formation, hidden invaders included, so the tag is
        // checked on others besides the one at the limit.
        const char* tagAfter = c.turns ? (step > 0 ? "-1" : "1") : c.tag;
        const float dropped = c.turns ? 345.0f : 0.0f;
        for (std::int16_t j : {0, 7, 29}) {
            SCOPED_TRACE(j);
            EXPECT_EQ(scene.imgBaddie(j).Tag, tagAfter);
        }
        EXPECT_EQ(scene.imgBaddie(7).Top, 120.0f + dropped);
        EXPECT_EQ(scene.imgBaddie(29).Top, 1680.0f + dropped);
    }
}

TEST(FleetTick, DropIsHalfOfInvaderOnesHeightRoundedHalfToEven) {
    struct Case {
        float height;
        float drop;
    };
    // Halves go to the even neighbour: 691 gives 345.5 and so 346, 689 gives 344.5 and so 344, and
    // 1 gives 0.5 and so 0.
    const Case cases[] = {{690, 345}, {691, 346}, {689, 344}, {693, 346}, {690.5f, 345}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Game game;
        Scene& scene = game.scene;
        scene.imgBaddie(1).Height = c.height;
        scene.imgBaddie(1).Visible = false;  // its height serves, visible or not
        // Puts a visible invader at the right limit to bring the turn, and with it the drop, in
        // this very tick.
        scene.imgBaddie(9).Left = 10000;
        timBaddieController_Timer(game);
        EXPECT_EQ(scene.imgBaddie(0).Top, 120.0f + c.drop);
        EXPECT_EQ(scene.imgBaddie(1).Top, 120.0f + c.drop);
        EXPECT_EQ(scene.imgBaddie(25).Top, 1680.0f + c.drop);
    }
}

TEST(FleetTick, HiddenInvadersMarchAndDescendButDoNotTurnTheFormation) {
    Game game;
    Scene& scene = game.scene;
    // Hides the whole right column, which leaves column 8 as the outermost that counts.
    for (std::int16_t j : {9, 19, 29}) {
        scene.imgBaddie(j).Visible = false;
    }
    int firstTurn = 0;
    for (int n = 1; n <= 40 && firstTurn == 0; ++n) {
        timBaddieController_Timer(game);
        if (scene.imgBaddie(0).Tag == "-1") {
            firstTurn = n;
        }
    }
    // Column 8 starts at 5520 and reaches 10057.5 after 33 steps, so tick 34 turns, four later
    // than with column 9 on show.
    EXPECT_EQ(firstTurn, 34);
    EXPECT_EQ(scene.imgBaddie(28).Left, 5520.0f + 34 * 137.5f);
    EXPECT_EQ(scene.imgBaddie(29).Left, 6120.0f + 34 * 137.5f);
    EXPECT_EQ(scene.imgBaddie(29).Top, 1680.0f + 345);
    EXPECT_EQ(scene.imgBaddie(29).Tag, "-1");
    EXPECT_FALSE(scene.imgBaddie(29).Visible);
}

TEST(FleetTick, HiddenInvadersDoNotFire) {
    Game game;
    hideAllBut(game.scene, 27);
    queueRolls(game, 0.0f);
    timBaddieController_Timer(game);
    // All thirty rolls would fire, yet only the one visible invader takes a shot, and it gets the
    // first slot.
    EXPECT_EQ(visibleShots(game.scene), 1);
    EXPECT_EQ(game.scene.shaBaddieShot(0).Left, game.scene.imgBaddie(27).Left);
}

TEST(FleetTick, InvaderAtTheShipsLineEndsTheGame) {
    struct Case {
        float top;
        bool visible;
        bool ends;
    };
    // Reaching 7680, the ship's Top, is enough, and a hidden invader ends the game just as a
    // visible one does.
    const Case cases[] = {{7679.999f, true, false},
                          {7680.0f, true, true},
                          {7680.0f, false, true},
                          {9000.0f, false, true},
                          {7679.0f, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Top " << c.top << ", visible " << c.visible);
        Game game;
        Image& baddie = game.scene.imgBaddie(24);
        baddie.Top = c.top;
        baddie.Visible = c.visible;
        timBaddieController_Timer(game);
        EXPECT_EQ(inGameOver(game.scene), c.ends);
        EXPECT_EQ(game.scene.fradestroyed.Visible, c.ends);
    }
}

TEST(FleetTick, BottomRowHiddenStillReachesTheShip) {
    Game game;
    Scene& scene = game.scene;
    for (std::int16_t j = 20; j < 30; ++j) {
        scene.imgBaddie(j).Visible = false;
        scene.imgBaddie(j).Top = scene.imgYourShip.Top;
    }
    timBaddieController_Timer(game);
    EXPECT_TRUE(inGameOver(scene));
    // The two upper rows are still visible, so the wave is not cleared and the level stays.
    EXPECT_EQ(game.intLevel, 0);
}

// Game over does not end the pass: later invaders still move and fire, and the turn still comes.
TEST(FleetTick, GameOverMidPassFinishesTheTick) {
    Game game;
    Scene& scene = game.scene;
    scene.imgBaddie(5).Top = scene.imgYourShip.Top;
    scene.imgBaddie(9).Left = 10000;
    // Twelve rolls for invaders 0 to 11, one for invader 12 and 17 for the rest make the thirty of
    // a tick. Changing one count shifts the shot to another invader.
    queueRolls(game, NeverFires, 12);
    game.rnd.queue(0.0f);  // invader 12 fires after the game is over
    queueRolls(game, NeverFires, 17);
    timBaddieController_Timer(game);

    EXPECT_TRUE(inGameOver(scene));
    EXPECT_EQ(scene.imgBaddie(29).Left, 6120.0f + 137.5f);
    EXPECT_EQ(visibleShots(scene), 1);
    EXPECT_EQ(scene.shaBaddieShot(0).Left, 1920.0f + 137.5f);
    // The shot keeps the height from before the drop of 345 that ends this tick.
    EXPECT_EQ(scene.shaBaddieShot(0).Top, 960.0f);
    EXPECT_EQ(scene.imgBaddie(29).Tag, "-1");
    EXPECT_EQ(scene.imgBaddie(29).Top, 1680.0f + 345);
}

TEST(FleetTick, ClearedWaveBuildsTheNextFormation) {
    Game game;
    Scene& scene = game.scene;
    for (std::int16_t j = 0; j < 30; ++j) {
        Image& baddie = scene.imgBaddie(j);
        // The tags and places set here differ from those of a new formation, so the checks below
        // prove that each is reset.
        baddie.Visible = false;
        baddie.Tag = "-1";
        baddie.Left = 3000;
        baddie.Top = 5000;
    }
    queueRolls(game, 0.0f);
    timBaddieController_Timer(game);

    EXPECT_EQ(game.intLevel, 1);
    // The label was written before the level rose, so it shows the new wave only after the next
    // tick.
    EXPECT_EQ(scene.lblLevel.Caption, " 1");
    // The rolls would fire, but the invaders were hidden during the pass and are shown again only
    // after it.
    EXPECT_EQ(visibleShots(scene), 0);
    EXPECT_FALSE(scene.fradestroyed.Visible);
    // The rebuilt rows are 720 apart and the lowest is at 1560, not at the 1680 of the designed
    // first wave. Invader 13 is in row 1, column 3, so it belongs at 2520, 840.
    const float rowTops[] = {120, 840, 1560};
    for (std::int16_t j = 0; j < 30; ++j) {
        SCOPED_TRACE(j);
        const Image& baddie = scene.imgBaddie(j);
        EXPECT_TRUE(baddie.Visible);
        EXPECT_EQ(baddie.Left, 720.0f + 600 * (j % 10));
        EXPECT_EQ(baddie.Top, rowTops[j / 10]);
        EXPECT_EQ(baddie.Tag, "1");
    }

    timBaddieController_Timer(game);
    EXPECT_EQ(scene.lblLevel.Caption, " 2");
}

TEST(FleetTick, ClearedWaveRaisesTheLevelUpToItsLimit) {
    struct Case {
        std::int16_t before;
        std::int16_t after;
        const char* nextCaption;
    };
    // The level stops at 32767, the largest 16-bit value, and a further cleared wave leaves it
    // there.
    const Case cases[] = {
        {327, 328, " 329"}, {328, 329, " 330"}, {32766, 32767, " 32768"}, {32767, 32767, " 32768"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Game game;
        game.intLevel = c.before;
        hideAll(game.scene);
        timBaddieController_Timer(game);
        EXPECT_EQ(game.intLevel, c.after);
        timBaddieController_Timer(game);
        EXPECT_EQ(game.scene.lblLevel.Caption, c.nextCaption);
        // Thirty invaders fire but there are ten slots, so the count ends at ten.
        EXPECT_EQ(visibleShots(game.scene), 10);  // every visible invader fires at these waves
    }
}

TEST(FleetTick, GameOverAndNewWaveInOneTick) {
    Game game;
    Scene& scene = game.scene;
    hideAll(scene);
    scene.imgBaddie(22).Top = scene.imgYourShip.Top;
    timBaddieController_Timer(game);

    EXPECT_TRUE(inGameOver(scene));
    EXPECT_EQ(game.intLevel, 1);
    EXPECT_TRUE(scene.imgBaddie(22).Visible);
    // The new formation also puts back the invader that reached the ship, so its old place cannot
    // be seen after the tick.
    EXPECT_EQ(scene.imgBaddie(22).Top, 1560.0f);
}

// Shots go to the lowest free slots in invader order, at the invader's place after its move and
// before the turn lowers it.
TEST(FleetTick, FiringClaimsTheLowestFreeShotsAtTheInvadersCorner) {
    Game game;
    Scene& scene = game.scene;
    // With slots 0 and 2 taken, the first shot must go to slot 1 and the second to slot 3.
    scene.shaBaddieShot(0).Visible = true;
    scene.shaBaddieShot(2).Visible = true;
    scene.imgBaddie(9).Left = 10000;
    // The counts 3 + 1 + 21 + 1 + 4 make the thirty rolls of the tick, with invaders 3 and 25 the
    // ones that fire.
    queueRolls(game, NeverFires, 3);
    game.rnd.queue(0.0f);  // invader 3
    queueRolls(game, NeverFires, 21);
    game.rnd.queue(0.0f);  // invader 25
    queueRolls(game, NeverFires, 4);
    timBaddieController_Timer(game);

    ASSERT_EQ(visibleShots(scene), 4);
    EXPECT_EQ(scene.shaBaddieShot(1).Left, 2520.0f + 137.5f);
    EXPECT_EQ(scene.shaBaddieShot(1).Top, 120.0f);
    EXPECT_EQ(scene.shaBaddieShot(3).Left, 3720.0f + 137.5f);
    EXPECT_EQ(scene.shaBaddieShot(3).Top, 1680.0f);
    // Invader 25 has dropped to 2025 while its shot stays at 1680, which shows that firing comes
    // before the turn.
    EXPECT_EQ(scene.imgBaddie(25).Top, 1680.0f + 345);
}

TEST(FleetTick, AllShotsBusyClaimsNothing) {
    Game game;
    Scene& scene = game.scene;
    for (std::int16_t k = 0; k < 10; ++k) {
        scene.shaBaddieShot(k).Visible = true;
        // Every slot gets its own place, so a shot claimed again by an invader would show as a
        // changed position.
        scene.shaBaddieShot(k).Left = 100.0f * k;
        scene.shaBaddieShot(k).Top = 50.0f * k;
    }
    queueRolls(game, 0.0f);
    timBaddieController_Timer(game);
    for (std::int16_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(scene.shaBaddieShot(k).Left, 100.0f * k);
        EXPECT_EQ(scene.shaBaddieShot(k).Top, 50.0f * k);
    }
}

// One number per invader, visible or not, whether or not a shot is free or the wave is cleared.
TEST(FleetTick, EveryTickDrawsThirtyNumbers) {
    struct Case {
        const char* name;
        void (*prepare)(Scene&);
    };
    const Case cases[] = {
        {"all visible", [](Scene&) {}},
        {"all hidden", [](Scene& scene) { hideAll(scene); }},
        {"one visible", [](Scene& scene) { hideAllBut(scene, 14); }},
        {"all shots busy",
         [](Scene& scene) {
             for (std::int16_t k = 0; k < 10; ++k) {
                 scene.shaBaddieShot(k).Visible = true;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        c.prepare(game.scene);
        queueRolls(game, 0.0f);
        constexpr float marker = 0.5f;
        // The marker is the 31st number. A tick that drew fewer would leave a 0 in front of it,
        // and one that drew more would have used it up.
        game.rnd.queue(marker);
        timBaddieController_Timer(game);
        EXPECT_EQ(game.rnd.next(), marker);
    }
}

TEST(FleetTick, EveryLaunchSeesTheSameSequence) {
    // Nothing is queued here, so both games run on their own numbers and must agree tick for tick.
    Game first;
    Game second;
    for (int n = 0; n < 200; ++n) {
        timBaddieController_Timer(first);
        timBaddieController_Timer(second);
    }
    // Without a single shot the comparison below would say little about the random numbers.
    EXPECT_GT(visibleShots(first.scene), 0);
    for (std::int16_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(first.scene.shaBaddieShot(k).Visible, second.scene.shaBaddieShot(k).Visible);
        EXPECT_EQ(first.scene.shaBaddieShot(k).Left, second.scene.shaBaddieShot(k).Left);
        EXPECT_EQ(first.scene.shaBaddieShot(k).Top, second.scene.shaBaddieShot(k).Top);
    }
}

}  // namespace
}  // namespace zorvani
