// SPDX-License-Identifier: MIT
// The replay tool's speed: a script of a million events played as in a game, with the states it
// prints thrown away.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "bench/driver.h"
#include "tests/harness/x_session.h"

namespace zorvani::bench {
namespace {

constexpr int ScriptEvents = 1'000'000;

// One command a line, as 100 ms of play goes: the shot tick, ten missile ticks and the fleet
// tick, with the Up arrow every fourth period, a step every sixteenth and a Restart (delivered
// only after a loss) every fiftieth.
void writeScript(const std::string& path) {
    std::ofstream script(path);
    int events = 0;
    auto line = [&](const char* command) {
        if (events < ScriptEvents) {
            script << command << '\n';
            ++events;
        }
    };
    for (int period = 0; events < ScriptEvents; ++period) {
        line("tick shot");
        for (int i = 0; i < 10; ++i) {
            line("tick missile");
        }
        line("tick fleet");
        if (period % 4 == 0) {
            line("key 38");
        }
        if (period % 16 == 0) {
            line(period % 32 == 0 ? "key 37" : "key 39");
        }
        if (period % 50 == 0) {
            line("click restart");
        }
    }
}

}  // namespace

Figures measureReplay(const std::string& resultsDir) {
    std::string script = resultsDir + "/replay-script.txt";
    writeScript(script);
    auto replay = e2e::makeChild(QProcessEnvironment::systemEnvironment());
    replay->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    replay->setStandardInputFile(QString::fromStdString(script));
    replay->setStandardOutputFile(QProcess::nullDevice());
    auto start = std::chrono::steady_clock::now();
    replay->start(QStringLiteral(REPLAY_BINARY), {});
    bool played = replay->waitForFinished(-1) && replay->exitStatus() == QProcess::NormalExit &&
                  replay->exitCode() == 0;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::remove(script.c_str());
    if (!played) {
        throw std::runtime_error("zorvani-replay did not play the script to its end");
    }
    return {{"replay_events_per_s", ScriptEvents / elapsed.count()}};
}

}  // namespace zorvani::bench
