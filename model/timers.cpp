#include "model/timers.h"

namespace zorvani {

Timer& timerOf(Scene& scene, TimerId id) {
    switch (id) {
        case TimerId::Shot:
            return scene.timBaddieShotTimer;
        case TimerId::Missile:
            return scene.timMissleController;
        case TimerId::Fleet:
            break;
    }
    return scene.timBaddieController;
}

const Timer& timerOf(const Scene& scene, TimerId id) {
    return timerOf(const_cast<Scene&>(scene), id);
}

namespace {
constexpr std::array<TimerId, 3> AllTimers{TimerId::Shot, TimerId::Missile, TimerId::Fleet};
}

TimerSchedule::TimerSchedule(const Scene& scene, Time now) {
    for (TimerId id : AllTimers) {
        const Timer& timer = timerOf(scene, id);
        Entry& entry = entries_[static_cast<std::size_t>(id)];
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
    for (TimerId id : AllTimers) {
        Entry& entry = entries_[static_cast<std::size_t>(id)];
        // Strictly earlier only: ties go to the timer listed first.
        if (entry.due && *entry.due <= now && (!earliest || *entry.due < *earliest->due)) {
            earliest = &entry;
            earliestId = id;
        }
    }
    if (!earliest) {
        return std::nullopt;
    }
    Tick tick{earliestId, *earliest->due};
    earliest->due = tick.due + earliest->interval;
    return tick;
}

void TimerSchedule::afterEvent(const Scene& scene, Time now) {
    for (TimerId id : AllTimers) {
        Entry& entry = entries_[static_cast<std::size_t>(id)];
        bool enabled = timerOf(scene, id).Enabled;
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
            auto behind = (now - *entry.due) / entry.interval;
            *entry.due += behind * entry.interval;
        }
    }
}

void TimerSchedule::skipTo(Time now) {
    for (Entry& entry : entries_) {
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

}  // namespace zorvani
