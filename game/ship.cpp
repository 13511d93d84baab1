// SPDX-License-Identifier: MIT
// The ship's keys, the missile tick and the prize money.
#include <cmath>

#include "game/game.h"

namespace zorvani {
namespace {

constexpr float LeftBound = 720;
constexpr float RightBound = 10095;
constexpr float MissileStep = 200;
constexpr std::int32_t WaveBonus = 5;

void launchMissile(Scene& scene) {
    Image& missile = scene.imgYourMissles;
    const Image& ship = scene.imgYourShip;
    missile.Visible = true;
    scene.timMissleController.Enabled = true;
    missile.Left = ship.Left;
    missile.Top = ship.Top - missile.Height;
}

// Top-left corners within one invader height and half an invader width, in single precision.
bool missileHits(const Image& missile, const Image& baddie) {
    return std::fabs(missile.Top - baddie.Top) <= baddie.Height &&
           std::fabs(missile.Left - baddie.Left) <= baddie.Width / 2.0f && baddie.Visible;
}

std::int32_t rowPoints(std::int16_t baddieIndex) {
    constexpr std::int32_t points[] = {300, 200, 100};
    return points[baddieRow(baddieIndex)];
}

void destroyBaddie(Game& game, std::int16_t n) {
    Scene& scene = game.scene;
    scene.imgBaddie(n).Visible = false;
    scene.imgYourMissles.Visible = false;
    scene.timMissleController.Enabled = false;
    // In 32 bits: a 16-bit award would overflow from wave 6494 on, which intLevel can reach.
    std::int32_t award = game.intLevel * WaveBonus + rowPoints(n);
    game.curScore += award * CurrencyScale;
    scene.lblScore.Caption = currencyText(game.curScore);
}

}  // namespace

void Form_KeyDown(Game& game, std::int16_t KeyCode, std::int16_t /*Shift: never read*/) {
    Scene& scene = game.scene;
    Image& ship = scene.imgYourShip;
    if (KeyCode == vbKeyLeft && ship.Left > LeftBound) {
        ship.Left = ship.Left - ship.Width;
    } else if (KeyCode == vbKeyRight && ship.Left < RightBound) {
        ship.Left = ship.Left + ship.Width;
    } else if (KeyCode == vbKeyUp && !scene.timMissleController.Enabled) {
        launchMissile(scene);
    }
}

void timMissleController_Timer(Game& game) {
    Scene& scene = game.scene;
    Image& missile = scene.imgYourMissles;
    missile.Top = missile.Top - MissileStep;
    if (missile.Top <= 0) {
        missile.Visible = false;
        scene.timMissleController.Enabled = false;
    }
    for (std::int16_t n = 0; n < BaddieCount; ++n) {
        if (missileHits(missile, scene.imgBaddie(n))) {
            destroyBaddie(game, n);
            return;
        }
    }
}

}  // namespace zorvani
