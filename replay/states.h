// SPDX-License-Identifier: MIT
// The game's state after a step of a script, as the replay tool prints it: one JSON line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "replay/float_texts.h"
#include "replay/replay.h"

namespace zorvani::replay {

class StateJson {
public:
    // Appends the state of `replay` as it stands after a step of input line `lineNumber`.
    void append(std::string& out, long lineNumber, std::string_view event, bool delivered,
                const Replay& replay);

private:
    FloatTexts floatTexts_;
};

// The text of a score held in ten-thousandths: "300", "12150", "0.5", "-1.2345".
std::string amountText(std::int64_t curScore);

}  // namespace zorvani::replay
