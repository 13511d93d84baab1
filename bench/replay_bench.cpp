// The replay tool's speed: a script of a million events played as in a game, with the states it
// prints thrown away.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "bench/driver.h"
#include "bench/process.h"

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

// Seconds for the whole script; from the file itself, or through a pipe, where the tool writes
// out what it holds whenever the pipe runs dry before it reads on.
double playSeconds(const std::string& script, bool piped) {
    std::vector<std::string> command{REPLAY_BINARY};
    Process::Options options{{}, script, "/dev/null"};
    if (piped) {
        command = {"/bin/sh", "-c", "cat \"$0\" | \"$1\"", script, REPLAY_BINARY};
        options.input.clear();
    }
    auto start = std::chrono::steady_clock::now();
    int status = Process(command, options).wait();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (status != 0) {
        throw std::runtime_error("zorvani-replay ended with status " + std::to_string(status));
    }
    return elapsed.count();
}

Figures measureReplay(const std::string& resultsDir) {
    if (std::string(REPLAY_BINARY).empty()) {
        std::printf("The replay tool is not built yet: no events per second.\n");
        return {};
    }
    std::string script = resultsDir + "/replay-script.txt";
    writeScript(script);
    double fromFile = playSeconds(script, false);
    double piped = playSeconds(script, true);
    std::remove(script.c_str());
    return {{"replay_events_per_s", ScriptEvents / fromFile},
            {"replay_piped_ratio", fromFile / piped}};
}

}  // namespace zorvani::bench
