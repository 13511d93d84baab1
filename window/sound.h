// SPDX-License-Identifier: MIT
// The game's sounds: after each handler, what it changed on the playfield decides what is heard.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/game.h"
#include "window/sound_effects.h"

namespace zorvani {

class PulseSound;

// What the sounds follow of a game: a handler's sounds come from how this changed under it.
struct GameLook {
    std::bitset<BaddieCount> invaders;  // which show
    bool missile = false;
    bool wreck = false;
    bool gameOver = false;
    std::int16_t level = 0;
};
GameLook lookOf(const Game& game);

// The sounds of a handler that changed the game from `before` to `after`, in the order heard.
std::vector<SoundEffect> soundsBetween(const GameLook& before, const GameLook& after);

class Sound {
public:
    // Follows `game` from now on; silent until started, and while muted.
    Sound(const Game& game, bool muted);
    ~Sound();

    // Opens the way to the sound server, unless muted: once the window shows, so that it costs
    // the start nothing.
    void start();
    bool muted() const { return muted_; }
    // M: a muted game opens its way to the server when the sound comes on.
    void toggleMute();

    // After every handler: plays what it changed.
    void handled(const Game& game);

private:
    GameLook look_;
    bool muted_;
    bool started_ = false;
    std::unique_ptr<PulseSound> server_;
};

}  // namespace zorvani
