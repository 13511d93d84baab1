// SPDX-License-Identifier: MIT
// The game's sound effects, made in code: short tones, sweeps and noise, mono at one rate.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorvani {

enum class SoundEffect {
    Launch,     // a missile leaves the ship
    HitTopRow,  // an invader destroyed, by its row
    HitMiddleRow,
    HitBottomRow,
    ShipStruck,   // an enemy shot strikes the ship
    Invasion,     // the formation comes down to the ship's line
    WaveCleared,  // the last invader of a wave destroyed: the next wave comes
    Restart,      // Restart! leaves game over
};
inline constexpr std::array AllSoundEffects{
    SoundEffect::Launch,       SoundEffect::HitTopRow,  SoundEffect::HitMiddleRow,
    SoundEffect::HitBottomRow, SoundEffect::ShipStruck, SoundEffect::Invasion,
    SoundEffect::WaveCleared,  SoundEffect::Restart,
};

// Samples a second: the rate most sound servers run their devices at, so that none resamples.
inline constexpr int SoundRate = 48000;

// The effect's name, unique to it and to this version of the game, under which the sound server
// keeps its samples.
std::string_view soundEffectName(SoundEffect effect);
// The effect's samples, signed 16 bits, mono at SoundRate; the same every time.
std::vector<std::int16_t> synthesize(SoundEffect effect);

}  // namespace zorvani
