// SPDX-License-Identifier: MIT
// A text's lines, without their line ends: a script, a recording, a program's output.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace zorvani {

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        found.push_back(line);
    }
    return found;
}

}  // namespace zorvani
