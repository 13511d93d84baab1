// SPDX-License-Identifier: MIT
// The scene's three timers and when they tick. One schedule serves the window (on the steady
// clock) and the replay tool (on a virtual clock), so both deliver ticks by the same rules.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "model/scene.h"

namespace zorvani {

// In the order in which ticks due at the same time are delivered.
enum class TimerId { Shot, Missile, Fleet };

// A timer's object, its name and its script name are written down once, here; what each tick
// does belongs to the rules, a layer up.
struct TimerRow {
    TimerId id;
    Timer Scene::*object;
    std::string_view name;        // the scene object's name
    std::string_view scriptName;  // the word after "tick" in a replay script
};

inline constexpr std::array<TimerRow, 3> Timers{{
    {TimerId::Shot, &Scene::timBaddieShotTimer, "timBaddieShotTimer", "shot"},
    {TimerId::Missile, &Scene::timMissleController, "timMissleController", "missile"},
    {TimerId::Fleet, &Scene::timBaddieController, "timBaddieController", "fleet"},
}};

constexpr const TimerRow& timerRow(TimerId id) {
    return Timers[static_cast<std::size_t>(id)];
}

constexpr bool rowsInIdOrder() {
    for (std::size_t i = 0; i < Timers.size(); ++i) {
        if (static_cast<std::size_t>(Timers[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInIdOrder(), "timerRow looks a timer up by its id");

inline const Timer& timerOf(const Scene& scene, TimerId id) {
    return scene.*timerRow(id).object;
}

class TimerSchedule {
public:
    using Time = std::chrono::nanoseconds;

    struct Tick {
        TimerId timer;
        Time due;
    };

    // Every enabled timer is first due one interval after `now`.
    TimerSchedule(const Scene& scene, Time now);

    // The earliest tick due at or before `now`, taken off the schedule: the timer's next tick is
    // due one interval after this one. Returns nothing when no tick is due yet.
    std::optional<Tick> takeDue(Time now);

    // Follows what an event at `now` wrote: a timer turned on is first due one interval later,
    // a timer turned off is due no more, a timer left on keeps its pace.
    void afterEvent(const Scene& scene, Time now);

    // Forgets ticks more than one interval overdue, staying on each timer's grid, so that a
    // stalled window catches up by one tick rather than a burst.
    void skipMissed(Time now);

    // Moves the clock to `now` without a tick: a timer due at or before `now` is next due at the
    // first time on its own grid after it.
    void skipTo(Time now);

    std::optional<Time> nextDue() const;

private:
    struct Entry {
        Time interval{};
        bool enabled = false;
        std::optional<Time> due;
    };
    std::array<Entry, Timers.size()> entries_;
};

// The game's own time: a clock's time less every pause, so that it stands still while the game
// is paused and a schedule on it keeps what was left of each interval.
class GameClock {
public:
    using Time = TimerSchedule::Time;

    // The game's time when the clock reads `now`.
    Time gameTime(Time now) const;

    bool paused() const { return pausedAt_.has_value(); }
    void pause(Time now);
    // Ends the pause; returns how long it lasted on the clock.
    Time goOn(Time now);

private:
    Time pausedFor_{};
    std::optional<Time> pausedAt_;
};

}  // namespace zorvani
