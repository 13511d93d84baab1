// SPDX-License-Identifier: MIT
// The parts of the benchmark run; each returns its figures by name.
#pragma once

#include <QStringList>
#include <map>
#include <string>

namespace zorvani::bench {

using Figures = std::map<std::string, double>;

// The handler and repaint benchmarks (Google Benchmark); their raw results go to `resultsDir`.
Figures measureHandlersAndRepaint(const std::string& resultsDir);

// The real window under Xvfb: the timers' pace, start-up, peak memory and CPU use in play, the
// pace and the play with `gameArguments` given to the game.
Figures measureRealWindow(const QStringList& gameArguments);

// The game on Wayland (sway headless): CPU use in play with the fire key pressed every 0.45 s, as
// measureRealWindow plays it on X, in turns with the same on X, and the ratio of the two.
Figures measureWaylandWindow(const QStringList& gameArguments);

// The replay tool's events per second.
Figures measureReplay(const std::string& resultsDir);

// Prints the table and writes the summary object.
void writeReport(const Figures& figures, const std::string& jsonPath);

}  // namespace zorvani::bench
