// SPDX-License-Identifier: MIT
// The replay tool's run: a script read from one file descriptor, its states written to another.
#pragma once

#include <cstdio>
#include <string>

#include "replay/replay.h"

namespace zorvani::replay {

// The tool's exit statuses.
enum ExitStatus : int {
    AllPlayed = 0,    // the end of input, or a delivered click quit
    BadLine = 2,      // a line that is not a command, or a snapshot that cannot be written
    CannotWrite = 3,  // the states could not be written
    CannotRead = 4,   // the script could not be read
};

// The states, written in large blocks; after a failed write nothing more is written.
class StateWriter {
public:
    explicit StateWriter(int fd) : fd_(fd) {}

    std::string& buffer() { return buffer_; }
    // Writes what the buffer holds; false once a write has failed.
    bool flush();
    // Writes only once the buffer holds a block's worth.
    bool flushWhenFull();
    // The errno of the failed write, 0 if none.
    int error() const { return error_; }

private:
    int fd_;
    std::string buffer_;
    int error_ = 0;
};

// Plays the script read from `in`, writing the states to `out` and a failure's message to `err`.
// Returns an ExitStatus.
int runScript(int in, int out, std::FILE* err, const SnapshotWriter& snapshot);

}  // namespace zorvani::replay
