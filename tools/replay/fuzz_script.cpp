// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes as a script, read and played on a fresh game as the replay tool
// reads and plays it, with its states written.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "replay/reader.h"
#include "replay/replay.h"
#include "replay/states.h"
#include "replay/write_all.h"

namespace {

// Long advances only repeat ticks that shorter ones reach as well, and cost time.
constexpr std::int64_t MaxFuzzAdvanceMs = 10000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvani::replay;
    // The script reader reads from a file descriptor, as it does in the tool and the game.
    int fd = ::memfd_create("script", MFD_CLOEXEC);
    if (fd < 0 || writeAll(fd, reinterpret_cast<const char*>(data), size) != 0 ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        __builtin_trap();
    }
    Replay replay([](const zorvani::Scene&, const std::string&) { return std::string(); });
    ScriptReader reader(fd);
    StateJson json;
    std::string out;
    std::size_t states = 0;
    PlayHooks hooks;
    hooks.before = [&](const Command& command) {
        out.clear();
        states = 0;
        return command.kind == CommandKind::Advance && command.ms > MaxFuzzAdvanceMs
                   ? Next{Next::Skip}
                   : Next{};
    };
    hooks.onStep = [&](std::string_view event, bool delivered) {
        json.append(out, reader.lineNumber(), event, delivered, replay);
        ++states;
    };
    hooks.after = [&](const Command& command, Replay::Outcome outcome) {
        if (outcome != Replay::Outcome::Go) {
            return false;
        }
        // Every state is one whole line, and every command but a move of the clock or a pause
        // prints one.
        const bool printsItself = command.kind != CommandKind::Advance &&
                                  command.kind != CommandKind::At &&
                                  command.kind != CommandKind::Pause;
        if ((printsItself && states != 1) ||
            std::count(out.begin(), out.end(), '\n') != static_cast<std::ptrdiff_t>(states) ||
            (!out.empty() && out.back() != '\n')) {
            __builtin_trap();
        }
        return true;
    };
    playScript(replay, reader, hooks);
    ::close(fd);
    return 0;
}
