// SPDX-License-Identifier: MIT
// The game's one source of chance: uniform numbers in [0, 1), never seeded.
#pragma once

#include <deque>
#include <random>
#include <vector>

namespace zorvani {

class Random {
public:
    // Every launch sees the same sequence: std::mt19937's default seed is fixed by the standard,
    // and the top 24 bits make an exact single in [0, 1).
    float next() {
        float u = draw();
        if (drawn_) {
            drawn_->push_back(u);
        }
        return u;
    }

    // Values handed out before the generator's own sequence resumes (tests and replays).
    void queue(float u) { queued_.push_back(u); }
    // How many queued values wait to be handed out.
    std::size_t queued() const { return queued_.size(); }

    // Every number handed out from now on is also appended to `drawn` (replays print them);
    // nullptr stops the recording.
    void record(std::vector<float>* drawn) { drawn_ = drawn; }

private:
    float draw() {
        if (!queued_.empty()) {
            float u = queued_.front();
            queued_.pop_front();
            return u;
        }
        return static_cast<float>(engine_() >> 8) * 0x1p-24f;
    }

    std::mt19937 engine_;
    std::deque<float> queued_;
    std::vector<float>* drawn_ = nullptr;
};

}  // namespace zorvani
