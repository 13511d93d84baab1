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
    WatchWindow(replay::Replay& player, int recording, const QString& name, long firstShown = 0);

    bool finished() const { return !command_; }

    // Told after every step the recording plays in the window, with the game as the step left
    // it and whether a handler ran in it (a line such as `level` sets the game without one):
    // what a handler did, as the game window tells its listeners. The lines played before
    // anything shows are told to no one.
    void setAfterStep(std::function<void(const Game&, bool handled)> afterStep);

protected:
    void closeEvent(QCloseEvent* event) override;
    // P and the Pause key pause the watching and go on with it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    using Time = TimerSchedule::Time;
    // Since the window opened, less the pauses of the watching.
    Time watchedTime() const;
    // On the recording's clock: the watched time less the recorded pauses shown.
    std::int64_t elapsedMs() const;
    // Shows the recorded pause as the player saw it, for at most two seconds; the milliseconds
    // of it left, or 0 once it is over and its notice gone.
    std::int64_t showRecordedPause();
    // When the next step of the current line is due on the recording's clock.
    std::int64_t stepDue();
    // Runs the next step, a whole line or, within an advance, up to its next tick.
    replay::Replay::Outcome runStep(std::int64_t due);
    // Plays what is due within a turn of the event loop, and sets the wake for the rest.
    replay::Replay::Outcome playTurn();
    // Plays every line before `line` at once, unseen.
    void passOverLinesBefore(long line);
    void playDue();

    replay::Replay& player_;
    // Read a line at a time while it plays, so that a long game takes no more memory.
    replay::ScriptReader reader_;
    std::optional<replay::Command> command_;
    std::optional<std::int64_t> advanceEnd_;  // while the current line is an advance
    QString title_;
    std::chrono::steady_clock::time_point opened_;
    GameClock watchClock_;      // stands still while the player pauses the watching
    GameClock recordingClock_;  // stands still while a recorded pause shows
    Time recordedPauseEnd_{};   // on the watched time, while a recorded pause shows
    QTimer wake_;
    replay::StepListener afterStep_;
};

}  // namespace zorvani
