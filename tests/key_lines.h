// SPDX-License-Identifier: MIT
// A listener of the game window's delivery that notes every key a handler receives, as its line
// in a recording.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "game/listeners.h"

namespace zorvani {

class KeyLines : public DeliveryListener {
public:
    void beforeHandler(const Event& event, std::int64_t, const Form&) override {
        if (const auto* key = std::get_if<KeyDown>(&event)) {
            lines.push_back("key " + std::to_string(key->KeyCode) + " " +
                            std::to_string(key->Shift));
        }
    }
    std::vector<std::string> lines;
};

}  // namespace zorvani
