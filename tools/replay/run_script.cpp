// SPDX-License-Identifier: MIT
#include "tools/replay/run_script.h"

#include <cstring>

#include "replay/reader.h"
#include "replay/states.h"
#include "replay/write_all.h"

namespace zorvani::replay {
namespace {

constexpr std::size_t BlockSize = 1 << 16;

void report(std::FILE* err, const std::string& message) {
    // Joined into one string so that the message goes out in a single fwrite.
    const std::string line = "zorvani-replay: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
}

int cannotWrite(std::FILE* err, const StateWriter& writer) {
    report(err, std::string("cannot write the states: ") + std::strerror(writer.error()));
    return CannotWrite;
}

// A recording made by a later version may hold lines that this one cannot read.
void tellOfANewerRecording(std::FILE* err, const ScriptReader& reader) {
    if (isNewerThanThisGame(reader.recordedBy())) {
        report(err, "the script was " + newerVersionNote(reader.recordedBy()));
    }
}

}  // namespace

bool StateWriter::flush() {
    if (error_ == 0 && !buffer_.empty()) {
        error_ = writeAll(fd_, buffer_.data(), buffer_.size());
    }
    // Cleared after a failure as well: the states are dropped, so the buffer does not grow while
    // nothing can be written.
    buffer_.clear();
    return error_ == 0;
}

bool StateWriter::flushWhenFull() {
    // Below a block's worth it writes nothing, but still reports an earlier failure through
    // error_.
    return buffer_.size() < BlockSize ? error_ == 0 : flush();
}

int runScript(int in, int out, std::FILE* err, const SnapshotWriter& snapshot) {
    Replay replay(snapshot);
    ScriptReader reader(in);
    StateWriter writer(out);
    StateJson json;
    bool toldOfTheVersion = false;
    bool cannotWriteStates = false;
    PlayHooks hooks;
    hooks.before = [&](const Command&) {
        // The flush in beforeWait ignores its result, so a failure there is noticed here, before
        // another command is played.
        if (writer.error() != 0) {
            cannotWriteStates = true;
            return Next{Next::Stop};
        }
        if (!toldOfTheVersion) {
            tellOfANewerRecording(err, reader);
            toldOfTheVersion = true;
        }
        return Next{};
    };
    hooks.onStep = [&](std::string_view event, bool delivered) {
        json.append(writer.buffer(), reader.lineNumber(), event, delivered, replay);
    };
    hooks.after = [&](const Command&, Replay::Outcome) {
        // Stops the play as soon as a write has failed; the flag tells the code after playScript
        // why it ended.
        cannotWriteStates = !writer.flushWhenFull();
        return !cannotWriteStates;
    };
    // What is played reaches the reader before the tool waits for more of the script.
    hooks.beforeWait = [&] { writer.flush(); };
    const Played played = playScript(replay, reader, hooks);
    // Comes first because the stop was caused by the failed write, not by the script.
    if (cannotWriteStates) {
        return cannotWrite(err, writer);
    }
    // Reached with the flag unset when no command got as far as the before hook, as with an empty
    // script.
    if (!toldOfTheVersion) {
        tellOfANewerRecording(err, reader);
    }
    // Writes the remaining states before any message about a bad line or failed read; if this
    // write fails, CannotWrite takes precedence over those statuses.
    if (!writer.flush()) {
        return cannotWrite(err, writer);
    }
    if (played.outcome == Replay::Outcome::Quit) {
        return AllPlayed;
    }
    if (played.outcome == Replay::Outcome::Bad) {
        report(err, "line " + std::to_string(played.badLine) + ": " + played.error);
        return BadLine;
    }
    if (played.readError != 0) {
        report(err, std::string("cannot read the script: ") + std::strerror(played.readError));
        return CannotRead;
    }
    return AllPlayed;
}

}  // namespace zorvani::replay
