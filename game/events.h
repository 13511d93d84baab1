// SPDX-License-Identifier: MIT
// The events that drive the game, and the one place that hands each to its handler. The window,
// the replay player and the recorder all speak of events in these terms.
#pragma once

#include <cstdint>
#include <variant>

#include "game/game.h"
#include "model/timers.h"

namespace zorvani {

// The Timer event of one of the three timers.
struct TimerTick {
    TimerId timer;
    friend bool operator==(const TimerTick&, const TimerTick&) = default;
};

// The window's KeyDown: a virtual key code and the Shift, Ctrl and Alt bits (1, 2, 4).
struct KeyDown {
    std::int16_t KeyCode = 0;
    std::int16_t Shift = 0;
    friend bool operator==(const KeyDown&, const KeyDown&) = default;
};

enum class Button { Restart, Quit };

// The Click of one of the frame's two buttons.
struct ButtonClick {
    Button button;
    friend bool operator==(const ButtonClick&, const ButtonClick&) = default;
};

using Event = std::variant<TimerTick, KeyDown, ButtonClick>;

// Whether `event` runs a handler in this scene: a tick only while its timer is enabled, a click
// only while the frame shows its buttons (a hidden button takes no clicks), a key always.
bool hasHandler(const Scene& scene, const Event& event);

// Runs the handler of `event` if it has one now; returns whether it ran.
bool deliver(Game& game, const Event& event);

}  // namespace zorvani
