// SPDX-License-Identifier: MIT
// A recorded game played again in the window at its recorded pace: the recording's events at
// their `at` times, on the replay tool's own player, instead of the window's timers and the
// player's keys and clicks.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "replay/reader.h"
#include "replay/replay.h"
#include "window/view.h"

namespace zorvani {

class WatchWindow : public PlayfieldView {
public:
    // `recording`: a file descriptor of a script that checkScript found good, read from its
    // start as it plays; `name` its file, for the title. The lines before line `firstShown`
    // play at once, before anything shows: the clock starts now at the recording's time there.
    WatchWindow(replay::Replay& player, int recording, const QString& name, long firstShown = 0,
                Clock clock = steadyNow);

    bool finished() const { return finished_; }

    // Plays what is due by the clock's time now, then waits for the rest; the window's own
    // wake-up does this, and a test calls it after moving its virtual clock.
    void playDue();

    // Told after every step the recording plays in the window, with the game as the step left
    // it and whether a handler ran in it (a line such as `level` sets the game without one):
    // what a handler did, as the game window tells its listeners. The lines played before
    // anything shows are told to no one.
    void setAfterStep(std::function<void(const Game&, bool handled)> afterStep);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // P and the Pause key pause the watching and go on with it.
    void togglePause() override;

private:
    using Time = TimerSchedule::Time;
    // Since the window opened, less the pauses of the watching.
    Time watchedTime() const;
    // On the recording's clock: the watched time less the recorded pauses shown.
    std::int64_t elapsedMs() const;
    // Shows a recorded pause of `ms` as the player saw it, for at most two seconds; the
    // milliseconds of it left, or 0 once it is over and its notice gone.
    std::int64_t showRecordedPause(std::int64_t ms);
    // When the next step of `command` is due on the recording's clock: an advance's next tick.
    std::int64_t stepDue(const replay::Command& command) const;
    // Whether the next step of `command` is due, else when to wake for it.
    replay::Next nextStep(const replay::Command& command);
    // Plays what is due within a turn of the event loop, and sets the wake for the rest.
    replay::Replay::Outcome playTurn();
    // Plays every line before `line` at once, unseen.
    void passOverLinesBefore(long line);
    void showEnd();
    // Sets the wake for a step due in `waitMs`, but not within a display frame of the last turn.
    void wakeIn(std::int64_t waitMs);

    replay::Replay& player_;
    // Read a line at a time while it plays, so that a long game takes no more memory.
    replay::ScriptReader reader_;
    // The command read and not yet due, or what is left of an advance.
    std::optional<replay::Command> command_;
    bool finished_ = false;
    Clock clock_;
    QString title_;
    Time opened_;
    GameClock watchClock_;      // stands still while the player pauses the watching
    GameClock recordingClock_;  // stands still while a recorded pause shows
    Time recordedPauseEnd_{};   // on the watched time, while a recorded pause shows
    QTimer wake_;
    replay::StepListener afterStep_;
    Time lastTurn_{};  // on the clock, when the last turn began
    Time wakeAt_{};    // on the clock, the turn's wake at the screen's pace
};

}  // namespace zorvani
