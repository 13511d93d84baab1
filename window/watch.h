// SPDX-License-Identifier: MIT
// A recorded game played again in the window at its recorded pace: the recording's events at
// their `at` times, on the replay tool's own player, instead of the window's timers and the
// player's keys and clicks.
#pragma once

#include <QTimer>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>

#include "replay/replay.h"
#include "window/view.h"

namespace zorvani {

class WatchWindow : public PlayfieldView {
public:
    // `recording`: the text of a script that checkScript found good; `name` its file, for the
    // title. The lines before line `firstShown` play at once, before anything shows: the clock
    // starts now at the recording's time there.
    WatchWindow(replay::Replay& player, std::string recording, const QString& name,
                long firstShown = 0);

    bool finished() const { return !command_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::int64_t elapsedMs() const;
    // When the next step of the current line is due on the recording's clock.
    std::int64_t stepDue();
    // Runs the next step, a whole line or, within an advance, up to its next tick; false on Quit.
    bool runStep(std::int64_t due);
    void passOverLinesBefore(long line);
    void playDue();

    replay::Replay& player_;
    // Read a line at a time while it plays: a long game is short as text.
    std::istringstream recording_;
    replay::ScriptReader reader_;
    std::optional<replay::Command> command_;
    std::optional<std::int64_t> advanceEnd_;  // while the current line is an advance
    QString title_;
    std::chrono::steady_clock::time_point opened_;
    QTimer wake_;
};

}  // namespace zorvani
