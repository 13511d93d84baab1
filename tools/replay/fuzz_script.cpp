// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes as a script, read line by line and played on a fresh game.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "replay/replay.h"

namespace {

// Long advances only repeat ticks that shorter ones reach as well, and cost time.
constexpr std::int64_t MaxFuzzAdvanceMs = 10000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvani::replay;
    std::string_view script(reinterpret_cast<const char*>(data), size);
    Replay replay([](const zorvani::Scene&, const std::string&) { return std::string(); });
    std::string out;
    std::string error;
    long lineNumber = 0;
    while (!script.empty()) {
        std::size_t end = script.find('\n');
        std::string_view line = script.substr(0, end);
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        ++lineNumber;
        ParsedLine parsed = parseLine(line);
        if (!parsed.error.empty()) {
            return 0;
        }
        if (!parsed.command) {
            continue;
        }
        const Command& command = *parsed.command;
        if (command.kind == CommandKind::Advance && command.ms > MaxFuzzAdvanceMs) {
            continue;
        }
        out.clear();
        if (replay.run(command, lineNumber, out, error) != Replay::Outcome::Go) {
            return 0;
        }
        // Every state is one whole line; an advance may print none, an at and a pause never do.
        const bool mayPrintNothing = command.kind == CommandKind::Advance ||
                                     command.kind == CommandKind::At ||
                                     command.kind == CommandKind::Pause;
        if (out.empty() ? !mayPrintNothing : out.back() != '\n') {
            __builtin_trap();
        }
    }
    return 0;
}
