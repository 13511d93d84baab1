// SPDX-License-Identifier: MIT
// Game over, Restart and Quit.
#include "game/game.h"

namespace zorvani {

// With the timers disabled, hasHandler refuses further ticks, and the visible frame makes it
// accept button clicks. These are plain assignments, so several invaders reaching the ship's line
// in one tick do no more than the first.
void enterGameOver(Scene& scene) {
    scene.timBaddieShotTimer.Enabled = false;
    scene.timMissleController.Enabled = false;
    scene.timBaddieController.Enabled = false;
    scene.fradestroyed.Visible = true;
}

void buildFormation(Scene& scene) {
    constexpr std::int16_t rowTops[] = {120, 840, 1560};
    const std::string rightward = "1";
    for (std::int16_t i = 0; i < BaddieCount; ++i) {
        Image& baddie = scene.imgBaddie(i);
        baddie.Visible = true;
        baddie.Left = baddieColumnLeft(i);
        baddie.Top = rowTops[baddieRow(i)];
        // The fleet tick reads the Tag as a number, so it must stay numeric text; "1" starts the
        // march to the right.
        baddie.Tag = rightward;
    }
}

void cmdRestart_Click(Game& game) {
    Scene& scene = game.scene;
    game.intLevel = 0;
    game.curScore = 0;
    scene.timBaddieController.Enabled = true;
    // The missile timer runs a hidden flight that its first tick ends.
    scene.timMissleController.Enabled = true;
    scene.timBaddieShotTimer.Enabled = true;
    scene.fradestroyed.Visible = false;
    scene.imgYourDead.Visible = false;
    scene.imgYourMissles.Visible = false;
    scene.imgYourMissles.Left = 0;
    // From Top 0 the first missile tick goes to -200, which is not above 0, so it disables the
    // timer. Until then an Up key launches nothing.
    scene.imgYourMissles.Top = 0;
    for (std::int16_t i = 0; i < ShotCount; ++i) {
        Shape& shot = scene.shaBaddieShot(i);
        shot.Left = 0;
        shot.Top = 0;
        shot.Visible = false;
    }
    buildFormation(scene);
}

void cmdQuit_Click(Game& game) {
    // Leaves the scene and its timers untouched; whoever drives the game has to look at the flag.
    game.ended = true;
}

}  // namespace zorvani
