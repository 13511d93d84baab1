// SPDX-License-Identifier: MIT
// zorvani-soak-events COUNT [SEED]: writes a script of COUNT random events for the replay tool,
// the last of them `click quit`. The same seed gives the same script.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/soak/events.h"

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: zorvani-soak-events COUNT [SEED]\n");
        return 2;
    }
    long long count = std::atoll(argv[1]);
    std::uint64_t seed = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 1;
    if (count < 1) {
        std::fprintf(stderr, "zorvani-soak-events: COUNT must be at least 1\n");
        return 2;
    }
    soak::EventMaker maker(seed);
    for (long long i = 1; i < count; ++i) {
        std::string line = maker.next();
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fputs("click quit\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
