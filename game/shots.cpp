// SPDX-License-Identifier: MIT
// The shot tick: the enemy shots fall, vanish below the window and strike the ship.
#include <cmath>

#include "game/game.h"

namespace zorvani {
namespace {

// Shots fall out of sight before they pass the window's outer bottom edge, frame included.
float bottomThreshold(const Form& window) {
    return static_cast<float>(static_cast<double>(window.Top) + window.Height);
}

// The shot's left edge within a ship width of the ship's centre, at or below the ship's top.
bool strikesShip(const Shape& shot, const Image& ship) {
    float distance = std::fabs(shot.Left - (ship.Left + ship.Width / 2));
    return shot.Visible && shot.Top >= ship.Top && distance <= ship.Width;
}

void destroyShip(Scene& scene) {
    enterGameOver(scene);
    scene.imgYourDead.Visible = true;
    scene.imgYourDead.Left = scene.imgYourShip.Left;
}

}  // namespace

void timBaddieShotTimer_Timer(Game& game) {
    Scene& scene = game.scene;
    for (std::int16_t i = 0; i < ShotCount; ++i) {
        Shape& shot = scene.shaBaddieShot(i);
        if (!shot.Visible) {
            continue;
        }
        shot.Top = shot.Top + shot.Height;
        if (shot.Top > bottomThreshold(scene.frmZorvani)) {
            shot.Visible = false;
        }
        // A strike stops no shot of this tick: the ones after it still fall.
        if (strikesShip(shot, scene.imgYourShip)) {
            destroyShip(scene);
        }
    }
}

}  // namespace zorvani
