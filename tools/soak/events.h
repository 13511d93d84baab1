// SPDX-License-Identifier: MIT
// Random events for the soak: a script for the replay tool that plays keys, ticks, clicks,
// clock advances, wave numbers and queued random numbers in a reproducible mix.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>

namespace soak {

class EventMaker {
public:
    explicit EventMaker(std::uint64_t seed);

    // One script line, without its newline. Never `click quit`, which would end the run early.
    std::string next();

private:
    void queueWaveClearing();
    void queueShipMove(int& position, int target);
    std::string key();
    std::string advance();
    std::string level();
    std::string randomNumbers();
    int uniform(int low, int high);

    std::mt19937_64 engine_;
    std::discrete_distribution<std::size_t> pick_;
    std::deque<std::string> pending_;
};

}  // namespace soak
