// SPDX-License-Identifier: MIT
// The rules that must hold after every event of any game, checked line by line on the replay
// tool's output.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/soak/state_line.h"

namespace soak {

// What a soak went through, so that a run can show it reached the states it was meant to.
struct Totals {
    std::int64_t lines = 0;
    std::int64_t hits = 0;
    std::int64_t restarts = 0;
    std::int64_t gamesLost = 0;
    std::int64_t wavesCleared = 0;
    std::int64_t maxLevel = 0;
    std::int64_t maxScore = 0;  // times 10,000
};

class InvariantChecker {
public:
    // Checks one output line against the state that the line before it left; returns the rule
    // that it breaks, or nothing.
    std::optional<std::string> check(std::string_view text);

    const Totals& totals() const { return totals_; }
    std::int64_t lastLine() const { return last_.line; }

private:
    std::optional<std::string> checkState(const StateLine& state) const;
    std::optional<std::string> checkScore(const StateLine& state) const;
    void count(const StateLine& state);
    void remember(const StateLine& state);

    // The designed start: no line read yet, every invader visible, both counters 0.
    struct Previous {
        std::int64_t line = 0;
        std::int64_t intLevel = 0;
        std::int64_t curScore = 0;
        bool fradestroyed = false;
        std::array<bool, 30> visible = filled(true);
    };
    static constexpr std::array<bool, 30> filled(bool value) {
        std::array<bool, 30> flags{};
        flags.fill(value);
        return flags;
    }

    Previous last_;
    Totals totals_;
};

// The prize money of a hit on invader `index` in wave `intLevel`, times 10,000.
std::int64_t awardOf(std::int64_t intLevel, int index);

}  // namespace soak
