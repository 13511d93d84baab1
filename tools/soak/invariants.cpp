// SPDX-License-Identifier: MIT
#include "tools/soak/invariants.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace soak {

namespace {

// Judges each line of output against the line before it. check parses the text, tests the state by
// itself and against the previous one, and only when every test passes adds it to the totals and
// keeps it as the new previous state. The tests return the first broken rule as a message and
// change nothing, so a refused line leaves totals and previous state as they were. Lines must be
// passed in the order they were written.
constexpr double ShipLeftmost = 720;
constexpr double ShipStep = 375;
constexpr int ShipPositions = 26;

// The comparison is exact, which works because 720 + 375 k is a whole number that a double holds
// without rounding: k = 25 gives 10095.
bool isShipPosition(double left) {
    for (int k = 0; k < ShipPositions; ++k) {
        if (left == ShipLeftmost + ShipStep * k) {
            return true;
        }
    }
    return false;
}

std::string numberText(double value) {
    char text[32];
    // to_chars writes the shortest text that reads back as the same double, without a terminating
    // zero, so result.ptr marks the end.
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string amountText(std::int64_t scaled) {
    std::string sign = scaled < 0 ? "-" : "";
    // Negating as unsigned keeps the lowest 64-bit value from overflowing.
    std::uint64_t magnitude = scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : scaled;
    std::string text = sign + std::to_string(magnitude / CurrencyScale);
    if (std::uint64_t decimals = magnitude % CurrencyScale; decimals != 0) {
        std::string digits = std::to_string(decimals);
        // The remainder is padded to four digits, or 10050 would read as 1.50 instead of 1.0050.
        text += "." + std::string(4 - digits.size(), '0') + digits;
    }
    return text;
}

std::optional<std::string> checkTags(const StateLine& state) {
    for (std::size_t j = 0; j < state.imgBaddie.size(); ++j) {
        const std::string& tag = state.imgBaddie[j].Tag;
        if (tag != "1" && tag != "-1") {
            return "imgBaddie(" + std::to_string(j) + ").Tag is \"" + tag + "\"";
        }
        if (tag != state.imgBaddie[0].Tag) {
            return "imgBaddie(" + std::to_string(j) + ").Tag differs from imgBaddie(0).Tag";
        }
    }
    return std::nullopt;
}

}  // namespace

// index must lie in 0 to 29, ten invaders to each row value. For intLevel 2 and index 14 the sum
// is 10 + 200, so the result is 2100000.
std::int64_t awardOf(std::int64_t intLevel, int index) {
    constexpr std::int64_t rowPoints[] = {300, 200, 100};
    return (intLevel * 5 + rowPoints[index / 10]) * CurrencyScale;
}

std::optional<std::string> InvariantChecker::check(std::string_view text) {
    StateLine state;
    try {
        state = parseStateLine(text);
    } catch (const ParseError& error) {
        return std::string("not a state line: ") + error.what();
    }
    if (auto broken = checkState(state)) {
        return broken;
    }
    // count compares the line with last_, so it must run before remember overwrites that.
    count(state);
    remember(state);
    return std::nullopt;
}

std::optional<std::string> InvariantChecker::checkState(const StateLine& state) const {
    // Equal numbers pass, so several output lines may carry the same input line.
    if (state.line < last_.line) {
        return "input line " + std::to_string(state.line) + " after input line " +
               std::to_string(last_.line);
    }
    if (auto broken = checkTags(state)) {
        return broken;
    }
    if (!isShipPosition(state.imgYourShip.Left)) {
        return "imgYourShip.Left " + numberText(state.imgYourShip.Left) +
               " is none of 720 + 375 k, k = 0 to 25";
    }
    // Tested before the score, so awardOf multiplies a bounded level and cannot overflow.
    if (state.intLevel < 0 || state.intLevel > 32767) {
        return "intLevel " + std::to_string(state.intLevel) + " is outside 0 to 32767";
    }
    return checkScore(state);
}

// The score falls only to 0 at a delivered Restart, and grows exactly when one invader that was
// visible is hidden, by that invader's award.
std::optional<std::string> InvariantChecker::checkScore(const StateLine& state) const {
    // A delivered Restart returns before the comparison below, so invaders that it shows or hides
    // are not taken for hits.
    if (state.event == "click restart" && state.delivered) {
        if (state.curScore != 0) {
            return "curScore " + amountText(state.curScore) + " after Restart";
        }
        return std::nullopt;
    }
    std::vector<int> hidden;
    for (int j = 0; j < 30; ++j) {
        if (last_.visible[j] && !state.imgBaddie[j].Visible) {
            hidden.push_back(j);
        }
    }
    std::int64_t gain = state.curScore - last_.curScore;
    if (gain < 0) {
        return "curScore fell from " + amountText(last_.curScore) + " to " +
               amountText(state.curScore);
    }
    if (hidden.size() > 1) {
        return std::to_string(hidden.size()) + " invaders hidden by one event";
    }
    if (hidden.empty()) {
        if (gain != 0) {
            return "curScore grew by " + amountText(gain) + " without a hit";
        }
        return std::nullopt;
    }
    if (std::int64_t award = awardOf(state.intLevel, hidden[0]); gain != award) {
        return "the hit on imgBaddie(" + std::to_string(hidden[0]) + ") added " + amountText(gain) +
               " instead of " + amountText(award);
    }
    return std::nullopt;
}

void InvariantChecker::count(const StateLine& state) {
    ++totals_.lines;
    if (state.curScore > last_.curScore) {
        ++totals_.hits;
    }
    if (state.event == "click restart" && state.delivered) {
        ++totals_.restarts;
    }
    // Only the change to true counts, so a loss that stays shown over many lines counts once.
    if (state.fradestroyed && !last_.fradestroyed) {
        ++totals_.gamesLost;
    }
    if (state.event == "tick fleet" && state.intLevel == last_.intLevel + 1) {
        ++totals_.wavesCleared;
    }
    totals_.maxLevel = std::max(totals_.maxLevel, state.intLevel);
    totals_.maxScore = std::max(totals_.maxScore, state.curScore);
}

void InvariantChecker::remember(const StateLine& state) {
    last_.line = state.line;
    last_.intLevel = state.intLevel;
    last_.curScore = state.curScore;
    last_.fradestroyed = state.fradestroyed;
    for (std::size_t j = 0; j < state.imgBaddie.size(); ++j) {
        last_.visible[j] = state.imgBaddie[j].Visible;
    }
}

}  // namespace soak
