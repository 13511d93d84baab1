// SPDX-License-Identifier: MIT
#include "model/timers.h"

namespace zorvani {

// Keeps for each timer an interval, its last known enabled state and an optional due time, and
// works out from these which tick comes next. The caller takes one tick with takeDue, runs its
// handler, then calls afterEvent, so that a timer the handler switched on or off counts before the
// next take. Intervals are read once, here. GameClock takes pauses out of a clock's reading.
TimerSchedule::TimerSchedule(const Scene& scene, Time now) {
    for (const TimerRow& row : Timers) {
        const Timer& timer = scene.*row.object;
        Entry& entry = entries_[static_cast<std::size_t>(row.id)];
        entry.interval = std::chrono::milliseconds(timer.Interval);
        entry.enabled = timer.Enabled;
        if (timer.Enabled) {
            entry.due = now + entry.interval;
        }
    }
}

std::optional<TimerSchedule::Tick> TimerSchedule::takeDue(Time now) {
    Entry* earliest = nullptr;
    TimerId earliestId = TimerId::Shot;
    for (const TimerRow& row : Timers) {
        Entry& entry = entries_[static_cast<std::size_t>(row.id)];
        // Strictly earlier only: ties go to the timer listed first.
        if (entry.due && *entry.due <= now && (!earliest || *entry.due < *earliest->due)) {
            earliest = &entry;
            earliestId = row.id;
        }
    }
    if (!earliest) {
        return std::nullopt;
    }
    Tick tick{earliestId, *earliest->due};
    // Counted from the due time, not from now, so a late take does not shift the timer's grid.
    earliest->due = tick.due + earliest->interval;
    return tick;
}

void TimerSchedule::afterEvent(const Scene& scene, Time now) {
    for (const TimerRow& row : Timers) {
        Entry& entry = entries_[static_cast<std::size_t>(row.id)];
        bool enabled = (scene.*row.object).Enabled;
        if (enabled && !entry.enabled) {
            entry.due = now + entry.interval;
        } else if (!enabled) {
            entry.due.reset();
        }
        entry.enabled = enabled;
    }
}

void TimerSchedule::skipMissed(Time now) {
    for (Entry& entry : entries_) {
        if (entry.due && *entry.due + entry.interval <= now) {
            // Whole intervals only: due 100, interval 50 and now 270 give 3, so due becomes 250
            // and one tick is still delivered.
            auto behind = (now - *entry.due) / entry.interval;
            *entry.due += behind * entry.interval;
        }
    }
}

void TimerSchedule::skipTo(Time now) {
    for (Entry& entry : entries_) {
        // A timer due exactly at now moves on too: due 100, interval 50 and now 200 give 250.
        if (entry.due && *entry.due <= now) {
            *entry.due += ((now - *entry.due) / entry.interval + 1) * entry.interval;
        }
    }
}

std::optional<TimerSchedule::Time> TimerSchedule::nextDue() const {
    std::optional<Time> next;
    for (const Entry& entry : entries_) {
        if (entry.due && (!next || *entry.due < *next)) {
            next = entry.due;
        }
    }
    return next;
}

GameClock::Time GameClock::gameTime(Time now) const {
    // While paused, the pause's start stands in for now, so the result holds still.
    return pausedAt_.value_or(now) - pausedFor_;
}

void GameClock::pause(Time now) {
    if (!pausedAt_) {
        pausedAt_ = now;
    }
}

GameClock::Time GameClock::goOn(Time now) {
    if (!pausedAt_) {
        return Time{};
    }
    Time lasted = now - *pausedAt_;
    pausedFor_ += lasted;
    pausedAt_.reset();
    return lasted;
}

}  // namespace zorvani
