// SPDX-License-Identifier: MIT
#include "replay/replay.h"

#include <array>

#include "replay/reader.h"

namespace zorvani::replay {
namespace {

using std::chrono::milliseconds;

// The "event" of a tick that an advance delivers, as a script line would name it.
const std::string& tickEvent(TimerId id) {
    // Built once, on the first call, and kept for the life of the program, so the reference handed
    // back stays valid and later ticks build no strings.
    static const auto events = [] {
        std::array<std::string, Timers.size()> texts;
        for (const TimerRow& row : Timers) {
            texts[static_cast<std::size_t>(row.id)] = "tick " + std::string(row.scriptName);
        }
        return texts;
    }();
    return events[static_cast<std::size_t>(id)];
}

}  // namespace

// The schedule reads game_.scene, so game_ must stay declared before schedule_: members are built
// in the order of their declaration.
Replay::Replay(SnapshotWriter snapshot)
    : schedule_(game_.scene, milliseconds(0)), snapshot_(std::move(snapshot)) {
    game_.scene.frmZorvani.Top = StartWindowTop;
    game_.scene.frmZorvani.Height = StartWindowHeight;
    // The generator gets the address of drawn_; run and advance clear it before each step, so that
    // it holds one step's numbers.
    game_.rnd.record(&drawn_);
}

std::optional<std::int64_t> Replay::nextDue() const {
    std::optional<TimerSchedule::Time> due = schedule_.nextDue();
    if (!due) {
        return std::nullopt;
    }
    // Nothing is lost in the cast: intervals and the times they are counted from are whole
    // milliseconds here.
    return std::chrono::duration_cast<milliseconds>(*due).count();
}

bool Replay::deliver(const Event& event) {
    bool delivered = zorvani::deliver(game_, event);
    // Timers that the handler turned on count from t_, so t_ must already stand at the event's
    // time.
    schedule_.afterEvent(game_.scene, milliseconds(t_));
    return delivered;
}

void Replay::advance(std::int64_t ms, const StepListener& onStep) {
    const std::int64_t end = t_ + ms;
    // Ticks come in time order, one due exactly at the end included. With timers of 100 and 250
    // ms, an advance of 300 from 0 delivers at 100, 200, 250 and 300, unless a handler switches a
    // timer on the way.
    while (auto tick = schedule_.takeDue(milliseconds(end))) {
        t_ = std::chrono::duration_cast<milliseconds>(tick->due).count();
        drawn_.clear();
        // The schedule holds enabled timers only, so every tick it hands out is delivered.
        deliver(TimerTick{tick->timer});
        if (onStep) {
            onStep(tickEvent(tick->timer), true);
        }
    }
    // The last tick may fall short of the end; the clock still moves by the full ms.
    t_ = end;
}

Replay::Outcome Replay::run(const Command& command, std::string& error,
                            const StepListener& onStep) {
    drawn_.clear();
    Scene& scene = game_.scene;
    bool delivered = false;
    switch (command.kind) {
        case CommandKind::Tick:
        case CommandKind::Key:
        case CommandKind::Click:
            delivered = deliver(command.gameEvent);
            // A step that ends the game is still reported before Quit is returned.
            if (game_.ended) {
                if (onStep) {
                    onStep(command.event, true);
                }
                return Outcome::Quit;
            }
            break;
        case CommandKind::Advance:
            // Compared as a difference, so the sum is not formed before it is known to fit. With
            // 10 ms left, an advance of 10 plays and one of 11 is bad.
            if (command.ms > MaxClockMs - t_) {
                error = "out of range: the clock would pass " + std::to_string(MaxClockMs) + " ms";
                return Outcome::Bad;
            }
            advance(command.ms, onStep);
            return Outcome::Go;
        case CommandKind::At:
            if (command.ms < t_) {
                error = "at " + std::to_string(command.ms) + " ms is before the clock's " +
                        std::to_string(t_) + " ms";
                return Outcome::Bad;
            }
            // Ticks due up to the new time are passed over, not delivered, which sets this command
            // apart from an advance.
            schedule_.skipTo(milliseconds(command.ms));
            t_ = command.ms;
            return Outcome::Go;
        case CommandKind::Pause:
            // Only wall time passed: the game's clock and its timers stood still.
            return Outcome::Go;
        case CommandKind::Window:
            scene.frmZorvani.Top = command.top;
            scene.frmZorvani.Height = command.height;
            break;
        case CommandKind::Rnd:
            // The whole line is checked before its first number is queued, so a refused line
            // leaves the queue as it was.
            if (command.values.size() > MaxQueuedRandomNumbers - game_.rnd.queued()) {
                error = "more than " + std::to_string(MaxQueuedRandomNumbers) +
                        " random numbers would wait to be drawn";
                return Outcome::Bad;
            }
            for (float u : command.values) {
                game_.rnd.queue(u);
            }
            break;
        case CommandKind::Level:
            game_.intLevel = command.level;
            break;
        case CommandKind::State:
            break;
        case CommandKind::Snapshot:
            if (!snapshot_) {
                break;
            }
            if (std::string failure = snapshot_(scene, command.path); !failure.empty()) {
                error = std::move(failure);
                return Outcome::Bad;
            }
            break;
    }
    if (onStep) {
        // Only ticks, keys and clicks can report true here; the other commands leave delivered
        // false.
        onStep(command.event, delivered);
    }
    return Outcome::Go;
}

namespace {

// The bytes of the whole lines up to the last line given, and that one too once it ended.
std::size_t wholeLineBytes(const LineReader& lines) {
    // After the second line of "state\nstate" this gives 6, not 11.
    return lines.lineEnded() ? lines.bytesTaken() : lines.lineStart();
}

// The script ends where the reader gave no command: its end, a read error or a bad line.
void endOfInput(const ScriptReader& reader, Played& played) {
    played.ended = true;
    played.readError = reader.lines().error();
    // A line too long is among the errors named here. A read error is not: it leaves the outcome
    // at Go and shows in readError alone.
    if (!reader.error().empty()) {
        played.outcome = Replay::Outcome::Bad;
        played.error = reader.error();
        played.badLine = reader.lineNumber();
        played.bytesRead = reader.lines().lineStart();
    } else {
        played.bytesRead = wholeLineBytes(reader.lines());
    }
}

}  // namespace

Played playScript(Replay& player, ScriptReader& reader, const PlayHooks& hooks,
                  std::optional<Command>* pending) {
    std::optional<Command> own;
    // Bound to the caller's pending if there is one, so a command held back outlives this call;
    // with own it is dropped on return.
    std::optional<Command>& next = pending ? *pending : own;
    const auto beforeWait = [&] {
        if (hooks.beforeWait) {
            hooks.beforeWait();
        }
    };
    Played played;
    // A command carried over came from the last line read, which has not been played out, so the
    // count stops before that line.
    played.bytesRead = next ? reader.lines().lineStart() : wholeLineBytes(reader.lines());
    while (true) {
        if (!next && !(next = reader.next(beforeWait))) {
            endOfInput(reader, played);
            return played;
        }
        played.bytesRead = reader.lines().lineStart();
        const Next step = hooks.before ? hooks.before(*next) : Next{};
        if (step.kind == Next::Stop) {
            return played;
        }
        if (step.kind == Next::Skip) {
            next.reset();
            played.bytesRead = wholeLineBytes(reader.lines());
            continue;
        }
        Command part = *next;
        // An advance of 1000 with partMs 300 plays 300 and leaves 700 in next, which the before
        // hook is asked about on the next round. A part as long as the whole leaves an advance of
        // 0, and the line counts as played only after that.
        if (step.partMs) {
            part.ms = *step.partMs;
            next->ms -= *step.partMs;
        } else {
            next.reset();
        }
        played.outcome = player.run(part, played.error, hooks.onStep);
        if (played.outcome == Replay::Outcome::Bad) {
            // Dropped, so that a later call with the same pending does not meet the bad command
            // again.
            next.reset();
            played.badLine = reader.lineNumber();
            played.ended = true;
            return played;
        }
        if (!next) {
            played.bytesRead = wholeLineBytes(reader.lines());
        }
        // The after hook hears of a Quit too, but its answer cannot keep the play going then.
        const bool goOn = !hooks.after || hooks.after(part, played.outcome);
        if (played.outcome == Replay::Outcome::Quit) {
            played.ended = true;
            return played;
        }
        if (!goOn) {
            return played;
        }
    }
}

ScriptCheck checkScript(int fd, int copy) {
    Replay replay;
    ScriptReader reader(fd);
    reader.lines().copyTo(copy);
    // The script is really played, since whether a line is bad can depend on the clock and on the
    // numbers queued before it. This Replay has no snapshot writer, so no picture is written.
    const Played played = playScript(replay, reader);
    return {played.badLine, played.error, played.readError, reader.recordedBy()};
}

}  // namespace zorvani::replay
