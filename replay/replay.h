// SPDX-License-Identifier: MIT
// Plays a script of events against the game's own handlers on a virtual clock and writes the
// state after each event as one JSON line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/game.h"
#include "model/timers.h"
#include "replay/float_texts.h"
#include "replay/script.h"

namespace zorvani::replay {

// Paints the scene into a PNG file at `path`; returns why the file cannot be written, or nothing.
// Without one, snapshot lines are read and checked but write nothing.
using SnapshotWriter = std::function<std::string(const Scene& scene, const std::string& path)>;

class Replay {
public:
    enum class Outcome { Go, Quit, Bad };

    // The designed scene at t = 0, the window at Top 0 and Height 16200.
    explicit Replay(SnapshotWriter snapshot = nullptr);
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // Runs one command of input line `lineNumber` and appends its output lines to `out`; on Bad,
    // `error` says why and nothing has been appended.
    Outcome run(const Command& command, long lineNumber, std::string& out, std::string& error);

    const Game& game() const { return game_; }
    std::int64_t clock() const { return t_; }
    // When the next tick falls due on the virtual clock, if any timer is enabled.
    std::optional<std::int64_t> nextDue() const;

private:
    // Runs the event's handler, if it has one now, and follows what it did to the timers.
    bool deliver(const Event& event);
    void advance(std::int64_t ms, long lineNumber, std::string& out);
    void writeState(long lineNumber, std::string_view event, bool delivered, std::string& out);

    Game game_;
    TimerSchedule schedule_;
    std::int64_t t_ = 0;
    std::vector<float> drawn_;
    SnapshotWriter snapshot_;
    FloatTexts floatTexts_;
};

// Whether a whole script plays as runScript plays it, to the end or to a delivered Quit: the
// first bad line's number and why it is bad, or 0 and nothing.
struct ScriptCheck {
    long badLine = 0;
    std::string error;
};
ScriptCheck checkScript(std::istream& in);

// The text of a score held in ten-thousandths: "300", "12150", "0.5", "-1.2345".
std::string amountText(std::int64_t curScore);

}  // namespace zorvani::replay
