// SPDX-License-Identifier: MIT
#include "tools/soak/events.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace soak {

namespace {

enum class Kind { Key, TickFleet, TickShot, TickMissile, Advance, Restart, Level, Rnd, State };

struct Weighted {
    Kind kind;
    int weight;
};

// Keys dominate, as in play; Restart comes often enough that games lost early are played again.
constexpr std::array<Weighted, 9> Mix = {{
    {Kind::Key, 45},
    {Kind::TickFleet, 8},
    {Kind::TickShot, 8},
    {Kind::TickMissile, 14},
    {Kind::Advance, 15},
    {Kind::Restart, 4},
    {Kind::Level, 1},
    {Kind::Rnd, 3},
    {Kind::State, 2},
}};

// Wave numbers where the rules' arithmetic changes: every-tick firing from 15, the end of the
// 16-bit ranges at 327 / 328 and 6493 / 6494, and the top at 32766 / 32767.
constexpr std::array<int, 11> LevelEdges = {0, 1, 14, 15, 16, 327, 328, 6493, 6494, 32766, 32767};

std::discrete_distribution<std::size_t> mixDistribution() {
    std::array<int, Mix.size()> weights{};
    for (std::size_t i = 0; i < Mix.size(); ++i) {
        weights[i] = Mix[i].weight;
    }
    return std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
}

// About one event in this many starts the clearing of whole waves.
constexpr int WaveClearingOdds = 25000;

// A missile flight that hits nothing lasts 38 ticks.
constexpr int MissileFlightTicks = 38;

}  // namespace

EventMaker::EventMaker(std::uint64_t seed) : engine_(seed), pick_(mixDistribution()) {}

int EventMaker::uniform(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine_);
}

std::string EventMaker::next() {
    if (pending_.empty() && uniform(0, WaveClearingOdds - 1) == 0) {
        queueWaveClearing();
    }
    if (!pending_.empty()) {
        std::string line = std::move(pending_.front());
        pending_.pop_front();
        return line;
    }
    switch (Mix[pick_(engine_)].kind) {
        case Kind::Key:
            return key();
        case Kind::TickFleet:
            return "tick fleet";
        case Kind::TickShot:
            return "tick shot";
        case Kind::TickMissile:
            return "tick missile";
        case Kind::Advance:
            return advance();
        case Kind::Restart:
            return "click restart";
        case Kind::Level:
            return level();
        case Kind::Rnd:
            return randomNumbers();
        case Kind::State:
            return "state";
    }
    return "state";
}

// Random play almost never clears a formation, so now and then the script clears whole waves on
// purpose. It first makes sure the game is lost: at the top wave a step of the formation is
// wider than the field, so it turns at least every fourth tick and reaches the ship's line
// within 18 turns, about seven seconds, if a shot does not strike first. Then it restarts and
// shoots the fresh formation down column by column, bottom row first; the formation stands
// still while no fleet tick comes. A fleet tick then starts the next wave, which stands at the
// same places. Half the time intLevel is set first, so that the waves also reach its top.
void EventMaker::queueWaveClearing() {
    pending_.push_back("level 32767");
    pending_.push_back("advance 10000");
    pending_.push_back("click restart");
    pending_.push_back("tick missile");  // ends the hidden flight that Restart starts
    if (uniform(0, 1) == 0) {
        pending_.push_back("level " + std::to_string(uniform(0, 1) == 0 ? 32766 : uniform(0, 400)));
    }
    int position = 25;
    queueShipMove(position, 0);
    for (int waves = uniform(1, 3); waves > 0; --waves) {
        for (int column = 0; column < 10; ++column) {
            // The ship's position nearest the column: 720 + 375 k against 720 + 600 column.
            queueShipMove(position, static_cast<int>(std::lround(600.0 * column / 375)));
            for (int row = 0; row < 3; ++row) {
                pending_.push_back("key 38");
                for (int tick = 0; tick < MissileFlightTicks; ++tick) {
                    pending_.push_back("tick missile");
                }
            }
        }
        pending_.push_back("tick fleet");
    }
}

// Steps the ship from `position` (k in 720 + 375 k) to `target`; from an unknown place, 25 steps
// to the left reach the left bound.
void EventMaker::queueShipMove(int& position, int target) {
    for (; position > target; --position) {
        pending_.push_back("key 37");
    }
    for (; position < target; ++position) {
        pending_.push_back("key 39");
    }
}

// Mostly the four arrows, sometimes with a modifier; now and then any 16-bit code.
std::string EventMaker::key() {
    int roll = uniform(0, 99);
    int code = roll < 90 ? 37 + roll % 4 : uniform(-32768, 32767);
    std::string line = "key " + std::to_string(code);
    if (uniform(0, 9) == 0) {
        line += " " + std::to_string(uniform(0, 3) == 0 ? uniform(-32768, 32767) : uniform(1, 7));
    }
    return line;
}

// Short steps of the clock, and now and then a few fleet ticks' worth.
std::string EventMaker::advance() {
    int ms = uniform(0, 9) == 0 ? uniform(100, 400) : uniform(0, 25);
    return "advance " + std::to_string(ms);
}

std::string EventMaker::level() {
    int n = uniform(0, 1) == 0 ? LevelEdges[uniform(0, static_cast<int>(LevelEdges.size()) - 1)]
                               : uniform(0, 32767);
    return "level " + std::to_string(n);
}

// Values with six decimals stay below 1 as single-precision numbers too. A quarter of them are
// small enough to make an invader of the first wave fire.
std::string EventMaker::randomNumbers() {
    std::string line = "rnd";
    for (int count = uniform(1, 30); count > 0; --count) {
        int millionths = uniform(0, 3) == 0 ? uniform(0, 7400) : uniform(0, 999999);
        char text[16];
        std::snprintf(text, sizeof text, " 0.%06d", millionths);
        line += text;
    }
    return line;
}

}  // namespace soak
