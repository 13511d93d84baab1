// SPDX-License-Identifier: MIT
// The sounds a handler makes, decided from what it changed: each case sets a game up, runs one
// handler on it and compares the sounds of the change with the ones the player should hear.
#include "window/sound.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "game/events.h"

namespace zorvani {
namespace {

// Both numbers repeat the ship's place in a new game, so they must follow that design. An invader
// whose Top equals ShipTop has reached the ship's line, and a shot at ShipLeft with its Top one
// unit above ShipTop is about to strike.
constexpr float ShipLeft = 3720;  // designed
constexpr float ShipTop = 7680;   // designed

Game playing() {
    Game game;
    // A maximized window on a 1080-pixel screen.
    game.scene.frmZorvani.Height = 16200;
    return game;
}

// Leaves only invader `index` of the formation, with the missile in flight right under it.
void missileUnder(Game& game, std::int16_t index) {
    // All other invaders are hidden, so the only one the missile can hit is `index` and the row
    // heard is that invader's row.
    for (std::int16_t other = 0; other < BaddieCount; ++other) {
        game.scene.imgBaddie(other).Visible = other == index;
    }
    const Image& invader = game.scene.imgBaddie(index);
    game.scene.imgYourMissles.Visible = true;
    game.scene.imgYourMissles.Left = invader.Left;
    // The top edge of the missile touches the bottom edge of the invader and their left edges are
    // aligned, so the very next missile tick has to be the hit.
    game.scene.imgYourMissles.Top = invader.Top + invader.Height;
    // A tick is delivered only while its timer is enabled. With the timer off, `deliver` would
    // return false and the case would fail before any sound is compared.
    game.scene.timMissleController.Enabled = true;
}

// `name` becomes part of the test's name, so it must be unique and made of letters and digits.
// `heard` is the complete list in order, and an empty one asserts silence.
struct SoundCase {
    std::string name;
    std::function<void(Game&)> setUp;
    Event event;
    std::vector<SoundEffect> heard;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SoundCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SoundCase& c, std::ostream* out) {
    *out << c.name;
}

class HandlerSounds : public testing::TestWithParam<SoundCase> {};

TEST_P(HandlerSounds, AreTheChangesOfTheHandler) {
    const SoundCase& c = GetParam();
    Game game = playing();
    c.setUp(game);
    // The first look is taken after `setUp`, so whatever the setup itself changes is not heard.
    // Only the difference made by the one event counts.
    const GameLook before = lookOf(game);
    // A refused event would change nothing and pass for a silent one, so delivery is asserted
    // first.
    ASSERT_TRUE(deliver(game, c.event));
    EXPECT_EQ(soundsBetween(before, lookOf(game)), c.heard);
}

const auto Untouched = [](Game&) {};

// The three hits take one invader from each row of ten: 3 / 10 = 0 is the top row, 14 / 10 = 1 the
// middle one and 29 / 10 = 2 the bottom one.
INSTANTIATE_TEST_SUITE_P(
    Sound, HandlerSounds,
    testing::Values(SoundCase{"UpLaunches", Untouched, KeyDown{vbKeyUp, 0}, {SoundEffect::Launch}},
                    SoundCase{"UpWithTheMissileInFlightIsSilent",
                              [](Game& game) { missileUnder(game, 0); },
                              KeyDown{vbKeyUp, 0},
                              {}},
                    SoundCase{"LeftIsSilent", Untouched, KeyDown{vbKeyLeft, 0}, {}},
                    SoundCase{"MissileFlyingIsSilent",
                              [](Game& game) {
                                  game.scene.imgYourMissles.Visible = true;
                                  game.scene.timMissleController.Enabled = true;
                              },
                              TimerTick{TimerId::Missile},
                              {}},
                    SoundCase{"HitInTheTopRow",
                              [](Game& game) { missileUnder(game, 3); },
                              TimerTick{TimerId::Missile},
                              {SoundEffect::HitTopRow}},
                    SoundCase{"HitInTheMiddleRow",
                              [](Game& game) { missileUnder(game, 14); },
                              TimerTick{TimerId::Missile},
                              {SoundEffect::HitMiddleRow}},
                    SoundCase{"HitInTheBottomRow",
                              [](Game& game) { missileUnder(game, 29); },
                              TimerTick{TimerId::Missile},
                              {SoundEffect::HitBottomRow}},
                    SoundCase{"MarchIsSilent", Untouched, TimerTick{TimerId::Fleet}, {}},
                    SoundCase{"NoInvaderLeftClearsTheWave",
                              [](Game& game) {
                                  for (std::int16_t index = 0; index < BaddieCount; ++index) {
                                      game.scene.imgBaddie(index).Visible = false;
                                  }
                              },
                              TimerTick{TimerId::Fleet},
                              {SoundEffect::WaveCleared}},
                    SoundCase{"AnInvaderAtTheShipsLineInvades",
                              [](Game& game) { game.scene.imgBaddie(12).Top = ShipTop; },
                              TimerTick{TimerId::Fleet},
                              {SoundEffect::Invasion}},
                    SoundCase{"AShotOnTheShipStrikesIt",
                              [](Game& game) {
                                  Shape& shot = game.scene.shaBaddieShot(0);
                                  shot.Visible = true;
                                  shot.Left = ShipLeft;
                                  // One unit above ShipTop, 7680, so that a single shot tick
                                  // carries the shot into the ship.
                                  shot.Top = 7679;
                              },
                              TimerTick{TimerId::Shot},
                              {SoundEffect::ShipStruck}},
                    SoundCase{"RestartAfterALoss",
                              [](Game& game) { enterGameOver(game.scene); },
                              ButtonClick{Button::Restart},
                              {SoundEffect::Restart}},
                    SoundCase{"RestartAfterTheShipWasStruck",
                              [](Game& game) {
                                  // The Restart button has a handler only while the game over
                                  // frame is shown. Restart hides the wreck as well as the frame,
                                  // and this must still give one sound, not two.
                                  enterGameOver(game.scene);
                                  game.scene.imgYourDead.Visible = true;
                              },
                              ButtonClick{Button::Restart},
                              {SoundEffect::Restart}},
                    SoundCase{"UpInGameOverStillLaunches",
                              [](Game& game) { enterGameOver(game.scene); },
                              KeyDown{vbKeyUp, 0},
                              {SoundEffect::Launch}}),
    [](const testing::TestParamInfo<SoundCase>& info) { return info.param.name; });

TEST(SoundEffects, EachIsShortAudibleUnclippedAndStartsAndEndsQuietly) {
    std::set<std::string_view> names;
    for (SoundEffect effect : AllSoundEffects) {
        SCOPED_TRACE(std::string(soundEffectName(effect)));
        names.insert(soundEffectName(effect));
        const std::vector<std::int16_t> samples = synthesize(effect);
        EXPECT_GE(samples.size(), SoundRate / 20u);
        EXPECT_LE(samples.size(), static_cast<std::size_t>(SoundRate));
        int peak = 0;
        std::size_t clipped = 0;
        for (std::int16_t sample : samples) {
            // Widening to int lets the magnitude of -32768 be held, which a 16-bit sample cannot
            // do.
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        for (std::int16_t sample : samples) {
            clipped += std::abs(static_cast<int>(sample)) == peak;
        }
        EXPECT_GT(peak, 32767 / 6) << "too quiet";
        // The peak must lie from 5462 to 16382. Two effects at the upper end add up to 32764,
        // which still fits a 16-bit sample.
        EXPECT_LT(peak, 32767 / 2) << "too loud to mix with another effect";
        // A wave cut flat at its peak is heard as a crackle.
        EXPECT_LT(clipped, samples.size() / 1000) << "clipped";
        // A wave that starts or stops far from zero jumps against the silence around it and is
        // heard as a click.
        EXPECT_LT(std::abs(samples.front()), 200);
        EXPECT_LT(std::abs(samples.back()), 200);
        // Synthesis must be repeatable: a second call gives the same samples.
        EXPECT_EQ(samples, synthesize(effect));
    }
    // The set drops duplicates, so a smaller size means that two effects share a name.
    EXPECT_EQ(names.size(), AllSoundEffects.size());
}

}  // namespace
}  // namespace zorvani
