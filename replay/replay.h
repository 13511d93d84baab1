// SPDX-License-Identifier: MIT
// Plays a script of events against the game's own handlers on a virtual clock.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "model/timers.h"
#include "replay/reader.h"
#include "replay/script.h"

namespace zorvani::replay {

// Paints the scene into a PNG file named `name`; returns why the line is bad (the file cannot be
// written, or may not be), or nothing. Without one, snapshot lines are read and checked but write
// nothing.
using SnapshotWriter = std::function<std::string(const Scene& scene, const std::string& name)>;

// Told of every step a command played that has a state to show: each tick an advance delivers,
// and the command itself unless it is an advance or an at. `event` as the output's "event".
using StepListener = std::function<void(std::string_view event, bool delivered)>;

// The most random numbers that `rnd` lines may have waiting to be drawn at once (a fleet tick draws
// 30): a script is often someone else's, and lines that queue without end must not take all
// memory. An `rnd` line that would pass it is a bad line.
inline constexpr std::size_t MaxQueuedRandomNumbers = 65536;

class Replay {
public:
    enum class Outcome { Go, Quit, Bad };

    // The designed scene at t = 0, the window at Top 0 and Height 16200.
    explicit Replay(SnapshotWriter snapshot = nullptr);
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // Plays one command, telling `onStep` (if any) of its steps as they end; on Bad, `error`
    // says why and nothing has been played.
    Outcome run(const Command& command, std::string& error, const StepListener& onStep = {});

    const Game& game() const { return game_; }
    std::int64_t clock() const { return t_; }
    // The random numbers drawn in the last step.
    const std::vector<float>& drawn() const { return drawn_; }
    // When the next tick falls due on the virtual clock, if any timer is enabled.
    std::optional<std::int64_t> nextDue() const;

private:
    // Runs the event's handler, if it has one now, and follows what it did to the timers.
    bool deliver(const Event& event);
    void advance(std::int64_t ms, const StepListener& onStep);

    Game game_;
    TimerSchedule schedule_;
    std::int64_t t_ = 0;
    std::vector<float> drawn_;
    SnapshotWriter snapshot_;
};

// What playing a script came to: the one account of it for every caller.
struct Played {
    // Quit once a Quit was delivered, Bad at a bad line; else Go.
    Replay::Outcome outcome = Replay::Outcome::Go;
    long badLine = 0;   // the bad line's number, or 0
    std::string error;  // why it is bad, or nothing
    int readError = 0;  // the errno of a failed read, which ends the script where it stands
    // The bytes of the whole lines played or passed over, line ends included: as much of the
    // script as plays the same again.
    std::size_t bytesRead = 0;
    // Nothing more of the script plays: its end, a bad line, a read error or a Quit.
    bool ended = false;
};

// What a caller does with the next command, before it plays.
struct Next {
    enum Kind { Play, Skip, Stop };
    Next(Kind kind = Play, std::optional<std::int64_t> partMs = std::nullopt)
        : kind(kind), partMs(partMs) {}
    Kind kind;
    // With Play, of an advance: only its first `partMs` now, the rest kept for later.
    std::optional<std::int64_t> partMs;
};

// How a caller follows a script as it plays; each may be left unset.
struct PlayHooks {
    // Before each command, the next one or what is left of it: Play when unset.
    std::function<Next(const Command& command)> before;
    // Told of each step, as Replay::run tells it.
    StepListener onStep;
    // After each command played, a Quit too: false stops the play there.
    std::function<bool(const Command& played, Replay::Outcome outcome)> after;
    // Whenever the next read would wait for more of the script.
    std::function<void()> beforeWait;
};

// Plays the script that `reader` reads on `player`, from `pending` first when it holds a command,
// until it ends or a hook stops it. A command stopped before, and the rest of an advance played in
// part, are left in `pending` for the next call; every caller that plays a script plays it here.
Played playScript(Replay& player, ScriptReader& reader, const PlayHooks& hooks = {},
                  std::optional<Command>* pending = nullptr);

// Whether a whole script plays as runScript plays it, to the end or to a delivered Quit.
struct ScriptCheck {
    long badLine = 0;        // the first bad line's number, or 0
    std::string error;       // why it is bad, or nothing
    int readError = 0;       // the errno of a failed read
    std::string recordedBy;  // the version in a recording's header
};
// Reads the script from `fd`, every block read also written to `copy` unless it is -1.
ScriptCheck checkScript(int fd, int copy = -1);

}  // namespace zorvani::replay
