// SPDX-License-Identifier: MIT
// zorvani-soak-check [LAST_LINE]: reads the replay tool's output on standard input and checks
// the rules' invariants after every event. With LAST_LINE it also checks that the replay got to
// that input line, so a tool that stopped early cannot pass. Exit 0 when all holds, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/soak/invariants.h"

namespace {

void printTotals(const soak::Totals& totals) {
    std::cout << "lines " << totals.lines << ", hits " << totals.hits << ", games lost "
              << totals.gamesLost << ", restarts " << totals.restarts << ", waves cleared "
              << totals.wavesCleared << ", highest intLevel " << totals.maxLevel
              << ", highest curScore " << totals.maxScore / soak::CurrencyScale << "\n";
}

std::string excerpt(std::string_view text) {
    constexpr std::size_t shown = 200;
    return text.size() <= shown ? std::string(text) : std::string(text.substr(0, shown)) + "...";
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 2) {
        std::cerr << "usage: zorvani-soak-check [LAST_LINE] < states.jsonl\n";
        return 2;
    }
    long long lastLine = argc == 2 ? std::atoll(argv[1]) : 0;
    soak::InvariantChecker checker;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    std::int64_t outputLine = 0;
    while ((length = getline(&buffer, &capacity, stdin)) > 0) {
        ++outputLine;
        std::string_view text(buffer, static_cast<std::size_t>(length));
        if (text.back() == '\n') {
            text.remove_suffix(1);
        }
        if (auto broken = checker.check(text)) {
            std::cerr << "zorvani-soak-check: output line " << outputLine << ": " << *broken
                      << "\n  " << excerpt(text) << "\n";
            std::free(buffer);
            return 1;
        }
    }
    std::free(buffer);
    printTotals(checker.totals());
    if (outputLine == 0) {
        std::cerr << "zorvani-soak-check: no output to check\n";
        return 1;
    }
    if (lastLine > 0 && checker.lastLine() != lastLine) {
        std::cerr << "zorvani-soak-check: the replay stopped at input line " << checker.lastLine()
                  << " of " << lastLine << "\n";
        return 1;
    }
    return 0;
}
