// SPDX-License-Identifier: MIT
// The game's sounds: after each handler, what it changed on the playfield decides what is heard.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/game.h"
#include "game/listeners.h"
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

// A listener of delivery: after each handler it plays what the handler changed, through the
// sound server, unless muted.
class Sound : public DeliveryListener {
public:
    // Follows `game` from now on; silent until started, and while muted.
    Sound(const Game& game, bool muted);
    ~Sound() override;

    // Opens the way to the sound server, unless muted: once the window shows, so that it costs
    // the start nothing.
    void start();
    bool muted() const { return muted_; }
    // M: mutes, or brings the sound back, opening the way to the server then if it is not open
    // yet; whether the sound is now off.
    bool toggleMute();

    void afterHandler(const Event& event, const Game& game, std::int64_t ms) override;
    // Plays what a handler changed in `game`.
    void handled(const Game& game);
    // Follows a change that no handler made, without a sound.
    void seen(const Game& game) { look_ = lookOf(game); }

private:
    GameLook look_;
    bool muted_;
    bool started_ = false;
    std::unique_ptr<PulseSound> server_;
};

}  // namespace zorvani
