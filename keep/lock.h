// SPDX-License-Identifier: MIT
// A lock on a file of the store, held by one game at a time: a QLockFile, whose file names the
// process, the program and the computer that hold it. A lock that no living process holds is
// taken over at once: one whose process on this computer is gone (left by a crash), and one
// that has named no holder (empty, or unreadable) for UnnamedLockMs. A folder shared between
// computers holds locks whose holder cannot be asked: another computer's lock is taken over once it
// has not changed for OtherComputerMs.
#pragma once

#include <QLockFile>
#include <cstdint>
#include <string>

#include "keep/folder.h"

namespace zorvani {

class StoreLock {
public:
    static constexpr std::int64_t OtherComputerMs = 10 * 60 * 1000;
    static constexpr std::int64_t UnnamedLockMs = 500;
    enum class State { Taken, Held, Failed };

    // A lock on `path`. A `liveFile` that its holder keeps writing into (a run's recording) tells
    // that the holder lives, as a fresh lock file does.
    explicit StoreLock(std::string path, std::string liveFile = {});
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Takes the lock when no other game holds it, without waiting; why, when it Failed.
    State tryTake(std::string& why);
    // Tries for up to `waitMs` milliseconds, in steps of a few, as another game holds the lock
    // for the moment of an update. It sleeps on the thread that calls it, never on an event loop.
    State take(int waitMs, std::string& why);
    // Lets go, and the lock file goes.
    void release() { lock_.unlock(); }
    const std::string& path() const { return path_; }

private:
    // Whether the lock file that stands in the way is held by no living process.
    bool abandoned();

    std::string path_;
    std::string liveFile_;
    QtName name_;
    QLockFile lock_;
};

}  // namespace zorvani
