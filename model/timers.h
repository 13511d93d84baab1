// When the scene's three timers tick. One schedule serves the window (on the steady clock)
// and the replay tool (on a virtual clock), so both deliver ticks by the same rules.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "model/scene.h"

namespace zorvani {

// In the order in which ticks due at the same time are delivered.
enum class TimerId { Shot, Missile, Fleet };

Timer& timerOf(Scene& scene, TimerId id);
const Timer& timerOf(const Scene& scene, TimerId id);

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
    std::array<Entry, 3> entries_;
};

}  // namespace zorvani
