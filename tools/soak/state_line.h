// SPDX-License-Identifier: MIT
// One line of the replay tool's output, read with Qt's JSON reader: the soak checker links
// nothing of the game, so that it judges the game's output independently.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace soak {

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Sprite {
    double Left = 0;
    double Top = 0;
    bool Visible = false;
    std::string Tag;  // empty for sprites without one
};

// The fields of a state line that the invariants look at.
struct StateLine {
    std::int64_t line = 0;
    std::string event;
    bool delivered = false;
    std::int64_t intLevel = 0;
    std::int64_t curScore = 0;  // the amount times 10,000
    bool fradestroyed = false;
    Sprite imgYourShip;
    std::array<Sprite, 30> imgBaddie;
};

inline constexpr std::int64_t CurrencyScale = 10000;

// Reads one JSON object in the replay tool's format; throws ParseError when the text is not
// JSON, a key is missing, a value has the wrong type or an array the wrong length.
StateLine parseStateLine(std::string_view text);

}  // namespace soak
