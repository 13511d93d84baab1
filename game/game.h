// SPDX-License-Identifier: MIT
// The game: the window's two counters beside its scene, and the six event handlers.
// game/events.h delivers the events to them.
#pragma once

#include <cstdint>
#include <string>

#include "game/random.h"
#include "model/scene.h"

namespace zorvani {

struct Game {
    Scene scene;
    std::int16_t intLevel = 0;
    std::int64_t curScore = 0;  // currency: the amount times 10,000
    Random rnd;
    bool ended = false;  // set by Quit; nothing of the game runs afterwards
};

inline constexpr std::int64_t CurrencyScale = 10000;

// Virtual key codes the window's KeyDown receives.
inline constexpr std::int16_t vbKeyLeft = 37;
inline constexpr std::int16_t vbKeyUp = 38;
inline constexpr std::int16_t vbKeyRight = 39;
inline constexpr std::int16_t vbKeyDown = 40;

void timBaddieController_Timer(Game& game);
void timBaddieShotTimer_Timer(Game& game);
void timMissleController_Timer(Game& game);
void Form_KeyDown(Game& game, std::int16_t KeyCode, std::int16_t Shift);
void cmdRestart_Click(Game& game);
void cmdQuit_Click(Game& game);

// curScore as a currency amount by the user's regional settings, every option at its default.
std::string currencyText(std::int64_t curScore);

// The four writes that every loss makes, in their order.
void enterGameOver(Scene& scene);
// The layout of every formation built during play, four writes per invader.
void buildFormation(Scene& scene);

}  // namespace zorvani
