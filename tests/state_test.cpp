// SPDX-License-Identifier: MIT
// Game over, Restart and Quit.
#include <gtest/gtest.h>

#include "game/events.h"

namespace zorvani {
namespace {

// A game in the middle of a lost second wave: everything Restart must put right or leave alone.
Game lostGame() {
    Game game;
    Scene& s = game.scene;
    // The level counts from 0 while its label counts from 1, so level 1 goes with the caption " 2"
    // below.
    game.intLevel = 1;
    game.curScore = 6305 * CurrencyScale;
    for (std::int16_t i = 0; i < 30; ++i) {
        // The offsets are added to the designed places, so the formation keeps its shape but
        // stands where Restart must not leave it.
        s.imgBaddie(i).Left += 412.5f;
        s.imgBaddie(i).Top += 5520;
        s.imgBaddie(i).Tag = "-1";
        // Invaders 0, 3, 6 and so on up to 27 stay visible, ten of the thirty. Restart therefore
        // has both hidden invaders to show and visible ones to keep.
        s.imgBaddie(i).Visible = i % 3 == 0;
    }
    for (std::int16_t i = 0; i < 10; ++i) {
        s.shaBaddieShot(i).Left = 1000.0f + 100 * i;
        s.shaBaddieShot(i).Top = 5000;
        s.shaBaddieShot(i).Visible = i % 2 == 0;
    }
    s.imgYourShip.Left = 8595;
    s.imgYourMissles.Left = 8595;
    s.imgYourMissles.Top = 3455;
    s.imgYourMissles.Visible = true;
    s.imgYourDead.Left = 8595;
    s.imgYourDead.Visible = true;
    s.lblScore.Caption = "$6,305.00";
    s.lblLevel.Caption = " 2";
    // Called last, on the finished scene: it stops the timers and shows the frame, without which a
    // Restart or Quit click would not be delivered.
    enterGameOver(s);
    return game;
}

TEST(EnterGameOver, StopsTheThreeTimersAndShowsTheFrameOnly) {
    Game game;
    // The missile's timer is switched on first, so that stopping it is a change the comparison can
    // see.
    game.scene.timMissleController.Enabled = true;
    Scene expected = game.scene;
    expected.timBaddieShotTimer.Enabled = false;
    expected.timMissleController.Enabled = false;
    expected.timBaddieController.Enabled = false;
    expected.fradestroyed.Visible = true;

    enterGameOver(game.scene);
    // Whole scenes are compared, so a change to anything but the three timers and the frame fails
    // too.
    EXPECT_EQ(game.scene, expected);

    enterGameOver(game.scene);
    EXPECT_EQ(game.scene, expected) << "entering game over again changes nothing";
}

TEST(Restart, ResetsCountersAndStartsTheTimersWithAHiddenFlight) {
    Game game = lostGame();
    cmdRestart_Click(game);
    const Scene& s = game.scene;
    EXPECT_EQ(game.intLevel, 0);
    EXPECT_EQ(game.curScore, 0);
    EXPECT_TRUE(s.timBaddieController.Enabled);
    EXPECT_TRUE(s.timBaddieShotTimer.Enabled);
    // The missile's timer runs after Restart although the missile is hidden at the corner, so
    // missile ticks are delivered with nothing in flight.
    EXPECT_TRUE(s.timMissleController.Enabled);
    EXPECT_FALSE(s.fradestroyed.Visible);
    EXPECT_FALSE(s.imgYourDead.Visible);
    EXPECT_FALSE(s.imgYourMissles.Visible);
    EXPECT_EQ(s.imgYourMissles.Left, 0);
    EXPECT_EQ(s.imgYourMissles.Top, 0);
}

TEST(Restart, ParksEveryShotHiddenAtTheCorner) {
    Game game = lostGame();
    cmdRestart_Click(game);
    for (std::int16_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(game.scene.shaBaddieShot(i).Left, 0);
        EXPECT_EQ(game.scene.shaBaddieShot(i).Top, 0);
        EXPECT_FALSE(game.scene.shaBaddieShot(i).Visible);
    }
}

TEST(Restart, BuildsTheFormationOfLaterWavesNotTheDesignedOne) {
    Game game = lostGame();
    cmdRestart_Click(game);
    const float rowTops[] = {120, 840, 1560};
    for (std::int16_t i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const Image& baddie = game.scene.imgBaddie(i);
        EXPECT_TRUE(baddie.Visible);
        // Column and row come from the index: invader 17 is in column 7 of row 1, so its Left is
        // 720 + 600 * 7 = 4920 and its Top is 840.
        EXPECT_EQ(baddie.Left, 720 + 600 * (i % 10));
        EXPECT_EQ(baddie.Top, rowTops[i / 10]);
        EXPECT_EQ(baddie.Tag, "1");
    }
}

TEST(Restart, LeavesShipWreckPlaceLabelsAndSizesAlone) {
    Game game = lostGame();
    const Scene before = game.scene;
    cmdRestart_Click(game);
    const Scene& s = game.scene;
    EXPECT_EQ(s.imgYourShip, before.imgYourShip);
    // The wreck is compared by place only, because Restart does hide it.
    EXPECT_EQ(s.imgYourDead.Left, before.imgYourDead.Left);
    EXPECT_EQ(s.imgYourDead.Top, before.imgYourDead.Top);
    // The captions still show the lost game's score and wave although both counters are already 0.
    // Restart itself does not rewrite them.
    EXPECT_EQ(s.lblScore.Caption, "$6,305.00");
    EXPECT_EQ(s.lblLevel.Caption, " 2");
    EXPECT_EQ(s.imgYourMissles.Height, 225);
    EXPECT_EQ(s.imgBaddie(7).Width, 375);
    EXPECT_EQ(s.shaBaddieShot(3).Height, 375);
    EXPECT_EQ(s.frmZorvani, before.frmZorvani);
}

TEST(Restart, LeavesTheRandomSequenceWhereItStood) {
    Game played = lostGame();
    Game fresh;
    // Both sequences are moved off their start first. If Restart began the sequence again,
    // `played` would give the first value where `fresh` gives the 46th.
    for (int i = 0; i < 45; ++i) {
        played.rnd.next();
        fresh.rnd.next();
    }
    cmdRestart_Click(played);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(played.rnd.next(), fresh.rnd.next());
    }
}

TEST(Quit, EndsTheGame) {
    Game game = lostGame();
    EXPECT_FALSE(game.ended);
    cmdQuit_Click(game);
    EXPECT_TRUE(game.ended);
}

// The random sequence is not compared, so two games that differ only in that count as the same.
bool sameGame(const Game& a, const Game& b) {
    return a.scene == b.scene && a.intLevel == b.intLevel && a.curScore == b.curScore &&
           a.ended == b.ended;
}

// Each event goes to its own handler, and only when it has one: a tick while its timer is
// enabled, a click while the frame is shown, a key always.
TEST(Deliver, RunsTheEventsOwnHandlerOnlyWhenTheSceneGivesItOne) {
    // `handler` is a plain function pointer, so the lambdas used for the keys must capture
    // nothing.
    struct Case {
        const char* name;
        Event event;
        void (*handler)(Game&);
        bool whilePlaying;  // the missile timer is on in the game played, off in the lost one
        bool whileLost;
    };
    const Case cases[] = {
        {"fleet tick", TimerTick{TimerId::Fleet}, timBaddieController_Timer, true, false},
        {"shot tick", TimerTick{TimerId::Shot}, timBaddieShotTimer_Timer, true, false},
        {"missile tick", TimerTick{TimerId::Missile}, timMissleController_Timer, true, false},
        {"key Up", KeyDown{vbKeyUp, 0}, [](Game& g) { Form_KeyDown(g, vbKeyUp, 0); }, true, true},
        {"key Left", KeyDown{vbKeyLeft, 1}, [](Game& g) { Form_KeyDown(g, vbKeyLeft, 1); }, true,
         true},
        {"Restart", ButtonClick{Button::Restart}, cmdRestart_Click, false, true},
        {"Quit", ButtonClick{Button::Quit}, cmdQuit_Click, false, true},
    };
    Game playing;
    // The Up key launches the missile and so turns its timer on. Without it the missile tick would
    // have no handler in the game played.
    Form_KeyDown(playing, vbKeyUp, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [start, delivers] :
             {std::pair{playing, c.whilePlaying}, std::pair{lostGame(), c.whileLost}}) {
            // Both copies come from the same start, random sequence included, so a handler that
            // draws numbers draws the same ones in each. Where the event has no handler,
            // `expected` stays as it was, which proves that a refused event changes nothing.
            Game delivered = start;
            Game expected = start;
            if (delivers) {
                c.handler(expected);
            }
            EXPECT_EQ(deliver(delivered, c.event), delivers);
            // Asked of the scene before delivery, because a handler can change the answer: Restart
            // hides the frame that its own click depends on.
            EXPECT_EQ(hasHandler(start.scene, c.event), delivers);
            EXPECT_TRUE(sameGame(delivered, expected));
        }
    }
}

TEST(Random, IsTheSameSequenceAtEveryLaunchAndStaysInTheUnitInterval) {
    Random a;
    Random b;
    for (int i = 0; i < 10000; ++i) {
        float u = a.next();
        // ASSERT ends the test at the first bad value instead of reporting up to 10000 of them.
        ASSERT_EQ(u, b.next());
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(Random, QueuedValuesComeFirstAndDoNotAdvanceTheSequence) {
    Random queued;
    Random plain;
    queued.queue(0.25f);
    queued.queue(0.5f);
    EXPECT_EQ(queued.next(), 0.25f);
    EXPECT_EQ(queued.next(), 0.5f);
    // After two queued values this is still the first of the built-in sequence, the same as from a
    // generator that had nothing queued.
    EXPECT_EQ(queued.next(), plain.next());
}

}  // namespace
}  // namespace zorvani
