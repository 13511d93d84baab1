// SPDX-License-Identifier: MIT
// A text's lines, without their line ends: a script, a recording, a program's output; and the
// whole text of a file.
#pragma once

#include <fstream>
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

inline std::string contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace zorvani
