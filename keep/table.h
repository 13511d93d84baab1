// SPDX-License-Identifier: MIT
// The table of best games and its format: a first line that names the format, a line for each
// game, best first, and a last line "end", so that a table cut short at any byte is seen to be.
// A game's line: its amount, wave, when it was played, its length, its run and its place in the
// run, "300 1 1766403752123 5000 20261222-114232.123-4567 1".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvani {

// A finished game as the table keeps it.
struct KeptGame {
    std::int64_t amount = 0;    // curScore at its end: ten-thousandths of the currency
    std::int32_t wave = 1;      // the wave it reached, numbered as the window shows it
    std::int64_t playedMs = 0;  // when it began on the wall clock, in ms since 1970 (UTC)
    std::int64_t lengthMs = 0;  // from its start to its end, on the recording's clock
    std::string run;            // the run it was played in
    int game = 1;               // its place among the run's games
    friend bool operator==(const KeptGame&, const KeptGame&) = default;
};

// More money first; on equal money the earlier game.
bool ranksBefore(const KeptGame& a, const KeptGame& b);
// The same game of the same run, whatever the table says of it.
bool sameGame(const KeptGame& a, const KeptGame& b);
// A game that won no prize money is no best game, and is not kept.
bool wonPrizeMoney(const KeptGame& game);
// Where `game` stands among `games`, the table best first: 1 for the best; nothing when it is not
// among them.
std::optional<std::size_t> placeAmong(const std::vector<KeptGame>& games, const KeptGame& game);

inline constexpr std::size_t TableSize = 10;
// Ten games take well under a kilobyte.
inline constexpr std::size_t MaxTableBytes = 64 * 1024;

// A run is named for when it began (UTC) and the game's process: 20261222-114232.123-4567.
std::string runName(std::int64_t startedMs, std::int64_t pid);
bool isRunName(std::string_view text);
// When the run began, read back from its name, which holds it to the millisecond.
std::int64_t runStartMs(const std::string& run);

// What the text of a table holds.
struct TableRead {
    std::vector<KeptGame> games;  // the ten best of the games whose lines read, best first
    // Empty when the table reads whole; else the first thing that does not read, told as
    // "line 3 is not a game".
    std::string unread;
    // Written by a later version of the game: read as far as this one can, never written over.
    bool newer = false;
};

// Reads every line that reads: CRLF line ends as well as LF, and only whole lines.
TableRead readTable(std::string_view text);
std::string tableText(const std::vector<KeptGame>& games);

}  // namespace zorvani
