// SPDX-License-Identifier: MIT
// The games of one run: found as its handlers run in the window, or from its recording, played
// headless, when the run was cut short by a crash. Both find the same games.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "keep/table.h"

namespace zorvani {

// Where each game begins (the start, or a Restart!) and where it ends (its loss, or the end of
// the run in play).
class RunGames {
public:
    RunGames(std::string run, std::int64_t startedMs)
        : run_(std::move(run)), startedMs_(startedMs) {}

    // After a handler ran `ms` milliseconds into the run: the game it lost, if it lost one.
    std::optional<KeptGame> handled(const Game& game, std::int64_t ms);
    // The player went on after a pause of `wallMs`: the run's clock stood still, the wall
    // clock did not, and the games after it began that much later.
    void paused(std::int64_t wallMs) { pausedMs_ += wallMs; }
    // The game in play when the run ends, if a game is in play and anything was played.
    std::optional<KeptGame> ended(const Game& game) const;
    // The number of the game that a Restart! now begins.
    int nextGame() const { return number_ + 1; }

private:
    KeptGame finished(const Game& game, std::int64_t endMs) const;

    std::string run_;
    std::int64_t startedMs_;
    std::int64_t pausedMs_ = 0;
    int number_ = 1;
    bool playing_ = true;
    bool played_ = false;
    std::int64_t gameStartMs_ = 0;
    std::int64_t gameStartWallMs_ = 0;
    std::int64_t lastMs_ = 0;
};

// A game found in a run's recording, and the length of the recording up to its end.
struct RecordedGame {
    KeptGame game;
    std::int64_t size;
};

// What a run's recording holds.
struct RecordedRun {
    std::vector<RecordedGame> games;
    // Empty when the recording plays to its end, or to a last line cut short as it was
    // written; else where and why it stops, "line 12: unknown command \"x\"".
    std::string unread;
    bool newer = false;  // recorded by a later version of the game
};

// The games of run `run` in its recording, a file descriptor read from where it stands: each
// lost game, and the game in play where the recording stops (after its last whole line that
// plays).
RecordedRun recordedGames(int recording, const std::string& run);

// The comment line, without its newline, that marks where game `game` of a run begins.
std::string gameBeginsLine(int game);
// The number of the line that marks where game `game` begins in a recording: 0 for the first
// game, which begins with the recording; nothing when the recording, a file descriptor read on
// from where it stands, does not mark it.
std::optional<long> gameBeginsAt(int recording, int game);

}  // namespace zorvani
