// SPDX-License-Identifier: MIT
#include "keep/run_games.h"

#include <cstring>

#include "replay/reader.h"
#include "replay/replay.h"

namespace zorvani {
namespace {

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
        gameStartMs_ = ms;
        gameStartWallMs_ = ms + pausedMs_;
    }
    return std::nullopt;
}

std::optional<KeptGame> RunGames::ended(const Game& game) const {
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
    std::int64_t size = 0;
    replay::LineReader lines(recording);
    auto stop = [&](const std::string& why) {
        found.unread = "line " + std::to_string(lines.lineNumber()) + ": " + why;
    };
    // A last line without its newline was cut short as it was written.
    for (;;) {
        std::optional<std::string_view> line = lines.next();
        if (!line) {
            if (lines.error() != 0 || lines.tooLong()) {
                stop(lines.tooLong() ? "the line is too long" : std::strerror(lines.error()));
            }
            break;
        }
        if (!lines.lineEnded()) {
            break;
        }
        if (lines.lineNumber() == 1) {
            found.newer =
                replay::isNewerThanThisGame(replay::ScriptReader::recordingVersion(*line));
        }
        const replay::ParsedLine parsed = replay::parseLine(*line);
        std::string error = parsed.error;
        replay::Replay::Outcome outcome = replay::Replay::Outcome::Go;
        if (error.empty() && parsed.command) {
            outcome = player.run(*parsed.command, error);
        }
        if (!error.empty() || outcome == replay::Replay::Outcome::Bad) {
            stop(error);
            break;
        }
        size = static_cast<std::int64_t>(lines.bytesTaken());
        if (parsed.command && parsed.command->kind == replay::CommandKind::Pause) {
            games.paused(parsed.command->ms);
        }
        if (parsed.command && isHandler(parsed.command->kind)) {
            if (std::optional<KeptGame> lost = games.handled(player.game(), player.clock())) {
                found.games.push_back({*lost, size});
            }
        }
        if (outcome == replay::Replay::Outcome::Quit) {
            break;
        }
    }
    if (std::optional<KeptGame> last = games.ended(player.game())) {
        found.games.push_back({*last, size});
    }
    return found;
}

std::string gameBeginsLine(int game) {
    return "# game " + std::to_string(game) + " begins";
}

std::optional<long> gameBeginsAt(int recording, int game) {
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
