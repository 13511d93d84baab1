// SPDX-License-Identifier: MIT
#include "keep/run_games.h"

#include <cstring>

#include "replay/reader.h"
#include "replay/replay.h"

namespace zorvani {
namespace {

// Cuts a run into games by watching, after each handler, whether `fradestroyed` is visible: its
// appearance ends a game, its disappearance begins the next. recordedGames replays a recording and
// feeds RunGames from the after hook, so a replay passes through the same states as live play.
// Calls must come in the order of the run, with ended() last, since a game's start is fixed from
// the clock and the pauses seen so far.
bool isHandler(replay::CommandKind kind) {
    using replay::CommandKind;
    return kind == CommandKind::Tick || kind == CommandKind::Key || kind == CommandKind::Click;
}

}  // namespace

std::optional<KeptGame> RunGames::handled(const Game& game, std::int64_t ms) {
    played_ = true;
    lastMs_ = ms;
    const bool lost = game.scene.fradestroyed.Visible;
    if (playing_ && lost) {
        playing_ = false;
        return finished(game, ms);
    }
    if (!playing_ && !lost) {
        playing_ = true;
        ++number_;
        // The length is measured on the run's clock, but the start on the wall clock also needs
        // the pauses: a game begun at 5000 after a pause of 2000 stores 5000 and 7000.
        gameStartMs_ = ms;
        gameStartWallMs_ = ms + pausedMs_;
    }
    return std::nullopt;
}

std::optional<KeptGame> RunGames::ended(const Game& game) const {
    // `playing_` is true from construction, so without `played_` a run in which no handler ran
    // would yield a game of length 0.
    if (!playing_ || !played_) {
        return std::nullopt;
    }
    return finished(game, lastMs_);
}

KeptGame RunGames::finished(const Game& game, std::int64_t endMs) const {
    return {game.curScore,
            std::int32_t{game.intLevel} + 1,
            startedMs_ + gameStartWallMs_,
            endMs - gameStartMs_,
            run_,
            number_};
}

RecordedRun recordedGames(int recording, const std::string& run) {
    replay::Replay player;
    RunGames games(run, runStartMs(run));
    RecordedRun found;
    replay::ScriptReader reader(recording);
    replay::PlayHooks hooks;
    // A last line without its newline was cut short as it was written.
    hooks.before = [&](const replay::Command&) {
        return replay::Next{reader.lines().lineEnded() ? replay::Next::Play : replay::Next::Stop};
    };
    hooks.after = [&](const replay::Command& command, replay::Replay::Outcome) {
        if (command.kind == replay::CommandKind::Pause) {
            games.paused(command.ms);
        }
        if (isHandler(command.kind)) {
            if (std::optional<KeptGame> lost = games.handled(player.game(), player.clock())) {
                found.games.push_back(
                    {*lost, static_cast<std::int64_t>(reader.lines().bytesTaken())});
            }
        }
        return true;
    };
    const replay::Played played = replay::playScript(player, reader, hooks);
    // A bad last line without its newline is what a crash leaves, so it is not reported; one that
    // is too long still is.
    const bool cutShort =
        played.badLine != 0 && !reader.lines().lineEnded() && !reader.lines().tooLong();
    if (played.readError != 0) {
        found.unread =
            "line " + std::to_string(reader.lineNumber()) + ": " + std::strerror(played.readError);
    } else if (played.badLine != 0 && !cutShort) {
        found.unread = "line " + std::to_string(played.badLine) + ": " + played.error;
    }
    found.newer = replay::isNewerThanThisGame(reader.recordedBy());
    if (std::optional<KeptGame> last = games.ended(player.game())) {
        found.games.push_back({*last, static_cast<std::int64_t>(played.bytesRead)});
    }
    return found;
}

std::string gameBeginsLine(int game) {
    return "# game " + std::to_string(game) + " begins";
}

std::optional<long> gameBeginsAt(int recording, int game) {
    // The first game has no mark to look for, so nothing is read from the descriptor.
    if (game == 1) {
        return 0;
    }
    const std::string mark = gameBeginsLine(game);
    replay::LineReader lines(recording);
    while (std::optional<std::string_view> line = lines.next()) {
        if (*line == mark) {
            return lines.lineNumber();
        }
    }
    return std::nullopt;
}

}  // namespace zorvani
