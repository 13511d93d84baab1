// SPDX-License-Identifier: MIT
#include "window/sound_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorvani {
namespace {

enum class Wave { Sine, Square, Noise };

// One note of an effect: its length, a pitch gliding from `fromHz` to `toHz`, and a level that
// falls by `fall` (0: held, 1: to silence) over the note.
struct Note {
    double seconds;
    double fromHz;
    double toHz;
    Wave wave;
    double level;
    double fall;
};

// Loud enough over a game's other sounds, well below clipping when two effects overlap.
constexpr double FullLevel = 0.3 * 32767;
// Short ramps at both ends of a note, so that it starts and stops without a click.
constexpr double RampSeconds = 0.003;

// A square wave with its corners rounded off: its first three odd harmonics.
double softSquare(double phase) {
    return (std::sin(phase) + std::sin(3 * phase) / 3 + std::sin(5 * phase) / 5) * 0.8;
}

// A fixed sequence of noise, the same in every run, low-passed at the note's pitch.
class Noise {
public:
    double next(double hz) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        const double white = static_cast<double>(state_) / 2147483648.0 - 1.0;
        const double pull = std::min(1.0, 2 * std::numbers::pi * hz / SoundRate);
        smooth_ += pull * (white - smooth_);
        // As loud at every pitch: the filter takes more of the noise's power the lower it is.
        return smooth_ * std::sqrt((2 - pull) / pull) * 0.45;
    }

private:
    std::uint32_t state_ = 0x9e3779b9u;
    double smooth_ = 0;
};

void addNote(const Note& note, std::vector<std::int16_t>& samples) {
    const auto count = static_cast<std::size_t>(note.seconds * SoundRate);
    const double ramp = RampSeconds * SoundRate;
    double phase = 0;
    Noise noise;
    for (std::size_t i = 0; i < count; ++i) {
        const double along = static_cast<double>(i) / static_cast<double>(count);
        const double hz = note.fromHz * std::pow(note.toHz / note.fromHz, along);
        phase += 2 * std::numbers::pi * hz / SoundRate;
        double value = 0;
        switch (note.wave) {
            case Wave::Sine:
                value = std::sin(phase);
                break;
            case Wave::Square:
                value = softSquare(phase);
                break;
            case Wave::Noise:
                value = noise.next(hz);
                break;
        }
        const double edge =
            std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(count - i) / ramp});
        const double envelope = edge * (1 - note.fall * along) * note.level;
        value = std::clamp(value * envelope, -1.0, 1.0);
        samples.push_back(static_cast<std::int16_t>(std::lround(value * FullLevel)));
    }
}

std::vector<Note> notesOf(SoundEffect effect) {
    switch (effect) {
        case SoundEffect::Launch:
            return {{0.09, 520, 1500, Wave::Square, 1.0, 0.6}};
        case SoundEffect::HitTopRow:
            return {{0.16, 1100, 300, Wave::Noise, 1.0, 1.0}};
        case SoundEffect::HitMiddleRow:
            return {{0.16, 800, 220, Wave::Noise, 1.0, 1.0}};
        case SoundEffect::HitBottomRow:
            return {{0.16, 560, 160, Wave::Noise, 1.0, 1.0}};
        case SoundEffect::ShipStruck:
            return {{0.55, 700, 60, Wave::Noise, 1.0, 1.0}};
        case SoundEffect::Invasion:
            return {{0.16, 330, 320, Wave::Square, 1.0, 0.3},
                    {0.16, 262, 254, Wave::Square, 1.0, 0.3},
                    {0.32, 196, 150, Wave::Square, 1.0, 1.0}};
        case SoundEffect::WaveCleared:
            return {{0.08, 523, 523, Wave::Sine, 0.8, 0.3},
                    {0.08, 659, 659, Wave::Sine, 0.8, 0.3},
                    {0.08, 784, 784, Wave::Sine, 0.8, 0.3},
                    {0.18, 1047, 1047, Wave::Sine, 0.8, 1.0}};
        case SoundEffect::Restart:
            return {{0.07, 392, 392, Wave::Square, 1.0, 0.3},
                    {0.12, 784, 784, Wave::Square, 1.0, 1.0}};
    }
    return {};
}

}  // namespace

std::string_view soundEffectName(SoundEffect effect) {
    // In the order of SoundEffect.
    static constexpr std::array<std::string_view, AllSoundEffects.size()> Names{
        "zorvani-" ZORVANI_VERSION "-launch",         "zorvani-" ZORVANI_VERSION "-hit-top-row",
        "zorvani-" ZORVANI_VERSION "-hit-middle-row", "zorvani-" ZORVANI_VERSION "-hit-bottom-row",
        "zorvani-" ZORVANI_VERSION "-ship-struck",    "zorvani-" ZORVANI_VERSION "-invasion",
        "zorvani-" ZORVANI_VERSION "-wave-cleared",   "zorvani-" ZORVANI_VERSION "-restart",
    };
    return Names[static_cast<std::size_t>(effect)];
}

std::vector<std::int16_t> synthesize(SoundEffect effect) {
    std::vector<std::int16_t> samples;
    for (const Note& note : notesOf(effect)) {
        addNote(note, samples);
    }
    return samples;
}

}  // namespace zorvani
