// SPDX-License-Identifier: MIT
#include "window/sound.h"

#include "window/pulse_sound.h"

namespace zorvani {
namespace {

// Turns what a handler changed in the game into sound effects by comparing two snapshots, the one
// kept in look_ and one taken now, and plays them if the server is open and the sound not muted.
// The new snapshot then replaces the old, so that a change is not heard twice.
constexpr std::array<SoundEffect, 3> HitByRow{SoundEffect::HitTopRow, SoundEffect::HitMiddleRow,
                                              SoundEffect::HitBottomRow};

}  // namespace

GameLook lookOf(const Game& game) {
    GameLook look;
    for (std::int16_t index = 0; index < BaddieCount; ++index) {
        look.invaders[static_cast<std::size_t>(index)] = game.scene.imgBaddie(index).Visible;
    }
    look.missile = game.scene.imgYourMissles.Visible;
    look.wreck = game.scene.imgYourDead.Visible;
    look.gameOver = game.scene.fradestroyed.Visible;
    look.level = game.intLevel;
    return look;
}

std::vector<SoundEffect> soundsBetween(const GameLook& before, const GameLook& after) {
    std::vector<SoundEffect> sounds;
    if (before.gameOver && !after.gameOver) {
        sounds.push_back(SoundEffect::Restart);
    }
    if (!before.missile && after.missile) {
        sounds.push_back(SoundEffect::Launch);
    }
    // Only a missile hides an invader; a new formation shows them all again.
    const std::bitset<BaddieCount> destroyed = before.invaders & ~after.invaders;
    for (std::size_t row = 0; row < HitByRow.size(); ++row) {
        // Invaders are numbered row by row: with n in a row, row 1 covers bits n to 2n - 1.
        // Several lost in one row give one sound.
        const auto rowBits = std::bitset<BaddieCount>((1u << BaddiesPerRow) - 1)
                             << (row * BaddiesPerRow);
        if ((destroyed & rowBits).any()) {
            sounds.push_back(HitByRow[row]);
        }
    }
    if (after.level > before.level) {
        sounds.push_back(SoundEffect::WaveCleared);
    }
    // If the wreck and game over appear together, only ShipStruck is heard.
    if (!before.wreck && after.wreck) {
        sounds.push_back(SoundEffect::ShipStruck);
    } else if (!before.gameOver && after.gameOver) {
        sounds.push_back(SoundEffect::Invasion);
    }
    return sounds;
}

Sound::Sound(const Game& game, bool muted) : look_(lookOf(game)), muted_(muted) {}

// Defined here, where PulseSound is a complete type, as unique_ptr needs to delete it.
Sound::~Sound() = default;

void Sound::start() {
    started_ = true;
    // Under a file-size limit that forbids its pool, the sound stays off rather than speak of it.
    if (!muted_ && !server_ && sharedPoolAllowed()) {
        server_ = std::make_unique<PulseSound>();
    }
}

bool Sound::toggleMute() {
    muted_ = !muted_;
    // Before start() only the flag flips; afterwards start() opens the server if still needed.
    if (started_) {
        start();
    }
    return muted_;
}

void Sound::afterHandler(const Event&, const Game& game, std::int64_t) {
    handled(game);
}

void Sound::handled(const Game& game) {
    const GameLook now = lookOf(game);
    if (server_ && !muted_) {
        for (SoundEffect effect : soundsBetween(look_, now)) {
            server_->play(effect);
        }
    }
    // Updated while muted too, or the first handler after unmuting would play what was missed.
    look_ = now;
}

}  // namespace zorvani
