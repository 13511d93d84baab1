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
    buffer_.clear();
    return error_ == 0;
}

bool StateWriter::flushWhenFull() {
    return buffer_.size() < BlockSize ? error_ == 0 : flush();
}

int runScript(int in, int out, std::FILE* err, const SnapshotWriter& snapshot) {
    Replay replay(snapshot);
    ScriptReader reader(in);
    StateWriter writer(out);
    StateJson json;
    const StepListener printState = [&](std::string_view event, bool delivered) {
        json.append(writer.buffer(), reader.lineNumber(), event, delivered, replay);
    };
    // What is played reaches the reader before the tool waits for more of the script.
    auto flushBeforeWait = [&] { writer.flush(); };
    std::string error;
    bool toldOfTheVersion = false;
    Replay::Outcome outcome = Replay::Outcome::Go;
    std::optional<Command> command;
    while (outcome == Replay::Outcome::Go && (command = reader.next(flushBeforeWait))) {
        if (writer.error() != 0) {
            return cannotWrite(err, writer);
        }
        if (!toldOfTheVersion) {
            tellOfANewerRecording(err, reader);
            toldOfTheVersion = true;
        }
        outcome = replay.run(*command, error, printState);
        if (!writer.flushWhenFull()) {
            return cannotWrite(err, writer);
        }
    }
    if (!toldOfTheVersion) {
        tellOfANewerRecording(err, reader);
    }
    if (!writer.flush()) {
        return cannotWrite(err, writer);
    }
    if (outcome == Replay::Outcome::Quit) {
        return AllPlayed;
    }
    if (outcome == Replay::Outcome::Bad || !reader.error().empty()) {
        report(err, "line " + std::to_string(reader.lineNumber()) + ": " +
                        (error.empty() ? reader.error() : error));
        return BadLine;
    }
    if (reader.lines().error() != 0) {
        report(err,
               std::string("cannot read the script: ") + std::strerror(reader.lines().error()));
        return CannotRead;
    }
    return AllPlayed;
}

}  // namespace zorvani::replay
