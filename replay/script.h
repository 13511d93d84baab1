// SPDX-License-Identifier: MIT
// One line of a replay script, read into the command it stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/events.h"
#include "model/timers.h"

namespace zorvani::replay {

// The virtual clock runs from 0 to this many milliseconds, about 31 years.
inline constexpr std::int64_t MaxClockMs = 1'000'000'000'000;

// The window's outer Top and Height in twips at the start of every script.
inline constexpr float StartWindowTop = 0;
inline constexpr float StartWindowHeight = 16200;

enum class CommandKind {
    Tick,
    Key,
    Click,
    Advance,
    At,
    Window,
    Rnd,
    Level,
    State,
    Snapshot,
    Pause,
};

struct Command {
    CommandKind kind = CommandKind::State;
    std::string event;    // as printed in the output's "event"
    Event gameEvent;      // of a tick, a key or a click
    std::int64_t ms = 0;  // of an advance, an at or a pause
    float top = 0;
    float height = 0;
    std::vector<float> values;
    std::int16_t level = 0;
    std::string path;
};

// A skipped line has neither a command nor an error.
struct ParsedLine {
    std::optional<Command> command;
    std::string error;
};

ParsedLine parseLine(std::string_view line);

// The line that parseLine reads back into the same command: how recordings are written.
std::string lineText(const Command& command);
std::string lineText(const Event& event);

// A word as shown in a message: in double quotes, every byte of what is not printable UTF-8 (a
// control or format character, a space other than the plain one, a malformed sequence) as \xNN;
// of a word of more than `most` characters, its first and its last half of them, each in quotes,
// with an ellipsis between: "/home/ann/a ver"…"y long name.zorvani".
inline constexpr std::size_t MaxQuotedCharacters = 60;
std::string quoted(std::string_view word, std::size_t most = MaxQuotedCharacters);
// A word's bytes as quoted shows them, without the quotes.
std::string escaped(std::string_view word, std::size_t most = std::string_view::npos);
// A path as quoted shows it, but when it is too long its folder is cut short, never the name of
// the file at its end: "/home/someone/.local/shar…/game-20261222-114232.123-4567-3.zorvani".
std::string quotedPath(std::string_view path, std::size_t most = MaxQuotedCharacters);

}  // namespace zorvani::replay
