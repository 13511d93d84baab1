// SPDX-License-Identifier: MIT
// A lock on a file of the store, held by one game at a time. The kernel's lock on the file goes
// with the process that held it, however it ended, so a lock file that no living process holds
// (left by a crash, empty, or unreadable) is taken over at once. The file names the process and
// the computer that hold it, for a folder shared between computers where the kernel's lock may
// not reach: the lock of another computer is taken over once it has not changed for
// OtherComputerMs.
#pragma once

#include <cstdint>
#include <string>

namespace zorvani {

class StoreLock {
public:
    static constexpr std::int64_t OtherComputerMs = 10 * 60 * 1000;
    enum class State { Taken, Held, Failed };

    // A lock on `path`. A `liveFile` that its holder keeps writing into (a run's recording) tells
    // that the holder lives, as a fresh lock file does.
    explicit StoreLock(std::string path, std::string liveFile = {})
        : path_(std::move(path)), liveFile_(std::move(liveFile)) {}
    ~StoreLock() { release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Takes the lock when no other game holds it, without waiting; why, when it Failed.
    State tryTake(std::string& why);
    // Tries for up to `waitMs` milliseconds, in steps of a few, as another game holds the lock
    // for the moment of an update.
    State take(int waitMs, std::string& why);
    // Removes the lock file while still holding it, so that a game waiting on this very file
    // takes a new one, and lets go.
    void release();
    const std::string& path() const { return path_; }

private:
    bool heldByAnotherComputer(int fd) const;

    std::string path_;
    std::string liveFile_;
    int fd_ = -1;
};

}  // namespace zorvani
