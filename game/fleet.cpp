// SPDX-License-Identifier: MIT
// The fleet tick: the formation marches, turns and descends, fires, and is rebuilt when cleared.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "game/game.h"

namespace zorvani {
namespace {

// intLevel stays a 16-bit counter; a cleared wave at the top keeps the last number.
constexpr std::int16_t MaxLevel = std::numeric_limits<std::int16_t>::max();

// The direction of march: the Tag, "1" or "-1", read as a number.
double direction(const Image& baddie) {
    return std::stod(baddie.Tag);
}

// Computed wider so that the wave after the last one still shows its number.
void showLevel(Scene& scene, std::int16_t intLevel) {
    scene.lblLevel.Caption = " " + std::to_string(std::int32_t{intLevel} + 1);
}

// Half the height of invader 1, halves to the even neighbour (the default rounding mode).
std::int16_t dropOf(const Scene& scene) {
    return static_cast<std::int16_t>(std::nearbyint(scene.imgBaddie(1).Height / 2.0));
}

float speedOf(std::int16_t intLevel) {
    return static_cast<float>(intLevel * 0.1 + 1.1);
}

float stepOf(const Image& baddie, double d, float sngSpeed) {
    return static_cast<float>(d * (baddie.Width / 3.0) * sngSpeed);
}

bool atRightSide(const Image& baddie, double d) {
    return baddie.Left >= 10000 && d == 1 && baddie.Visible;
}

bool atLeftSide(const Image& baddie, double d) {
    return baddie.Left < 1000 && d == -1 && baddie.Visible;
}

// Beyond intLevel 327 the divisor leaves 16 bits, so it and the roll are computed in 32 bits;
// the roll is then always at or below zero and every visible invader fires.
std::int32_t fireRoll(float u, std::int16_t intLevel) {
    const std::int32_t M = 1500 - std::int32_t{intLevel} * 100;
    const double product = static_cast<double>(u) * static_cast<float>(M);
    return std::max(static_cast<std::int32_t>(std::floor(product)), std::int32_t{1});
}

// The lowest free shot starts at the invader's top-left corner; with none free nothing happens.
void fireShot(Scene& scene, const Image& baddie) {
    for (std::int16_t k = 0; k < ShotCount; ++k) {
        Shape& shot = scene.shaBaddieShot(k);
        if (!shot.Visible) {
            shot.Visible = true;
            shot.Left = baddie.Left;
            shot.Top = baddie.Top;
            return;
        }
    }
}

void turnFormation(Scene& scene, std::int16_t intDrop) {
    for (std::int16_t j = 0; j < BaddieCount; ++j) {
        Image& baddie = scene.imgBaddie(j);
        baddie.Tag = direction(baddie) == 1 ? "-1" : "1";
        baddie.Top = baddie.Top + intDrop;
    }
}

void startNextWave(Game& game) {
    if (game.intLevel < MaxLevel) {
        ++game.intLevel;
    }
    buildFormation(game.scene);
}

}  // namespace

void timBaddieController_Timer(Game& game) {
    Scene& scene = game.scene;
    showLevel(scene, game.intLevel);
    const std::int16_t intDrop = dropOf(scene);
    const float sngSpeed = speedOf(game.intLevel);

    bool blnEdgeHit = false;
    std::int16_t intAlive = 0;
    for (std::int16_t j = 0; j < BaddieCount; ++j) {
        Image& baddie = scene.imgBaddie(j);
        if (baddie.Visible) {
            ++intAlive;
        }
        const double d = direction(baddie);
        const float sngStep = stepOf(baddie, d, sngSpeed);
        if (atRightSide(baddie, d) || atLeftSide(baddie, d)) {
            blnEdgeHit = true;
        }
        baddie.Left = baddie.Left + sngStep;
        if (baddie.Top >= scene.imgYourShip.Top) {
            enterGameOver(scene);
        }
        // Drawn for every invader, visible or not, so each tick uses the same share of numbers.
        const float u = game.rnd.next();
        if (baddie.Visible && fireRoll(u, game.intLevel) <= 10) {
            fireShot(scene, baddie);
        }
    }

    if (blnEdgeHit) {
        turnFormation(scene, intDrop);
    }
    if (intAlive == 0) {
        startNextWave(game);
    }
}

}  // namespace zorvani
