// SPDX-License-Identifier: MIT
// A recorded game played again in the window at its recorded pace: the recording's events at
// their `at` times, on the replay tool's own player, instead of the window's timers and the
// player's keys and clicks.
#pragma once

#include <QTimer>
#include <chrono>
#include <optional>
#include <vector>

#include "tools/replay/replay.h"
#include "window/view.h"

namespace zorvani {

class WatchWindow : public PlayfieldView {
public:
    // `lines`: the recording as readScript gave it, without a bad line; `name` its file, for the
    // title. The clock starts now.
    WatchWindow(replay::Replay& player, std::vector<replay::ScriptLine> lines, const QString& name);

    bool finished() const { return next_ == lines_.size(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::int64_t elapsedMs() const;
    // When the next step of the current line is due on the recording's clock.
    std::int64_t stepDue();
    // Runs the next step, a whole line or, within an advance, up to its next tick; false on Quit.
    bool runStep(std::int64_t due);
    void playDue();

    replay::Replay& player_;
    std::vector<replay::ScriptLine> lines_;
    std::size_t next_ = 0;
    std::optional<std::int64_t> advanceEnd_;  // while the current line is an advance
    QString title_;
    std::chrono::steady_clock::time_point opened_;
    QTimer wake_;
};

}  // namespace zorvani
