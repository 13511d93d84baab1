// SPDX-License-Identifier: MIT
#include "keep/lock.h"

#include <QDateTime>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace zorvani {
namespace {

constexpr auto LockStep = std::chrono::milliseconds(5);

std::string lockFailure(QLockFile::LockError error) {
    return error == QLockFile::PermissionError ? std::strerror(EACCES)
                                               : "the lock file cannot be written";
}

}  // namespace

StoreLock::StoreLock(std::string path, std::string liveFile)
    : path_(std::move(path)), liveFile_(std::move(liveFile)), name_(path_), lock_(name_.name()) {
    // Qt would take a lock over once its file is as old as this, however alive its holder: a
    // run holds its lock for as long as it is played. Only another computer's lock ages, below.
    lock_.setStaleLockTime(0);
}

// Qt itself takes over the lock of a process on this computer that is gone; what names no
// holder, and another computer's lock that has aged, are removed here.
bool StoreLock::abandoned() {
    qint64 pid = 0;
    QString computer;
    QString program;
    if (!lock_.getLockInfo(&pid, &computer, &program)) {
        // A game writes its lock file the moment it creates it, and removes it as it lets go: a
        // file that names no holder is a game's that has just taken the lock, or that was killed
        // in between, once it has stayed so for a while; none at all is a lock just let go.
        const std::int64_t changed = modifiedMs(path_);
        return changed != 0 && QDateTime::currentMSecsSinceEpoch() - changed >= UnnamedLockMs;
    }
    if (computer.isEmpty() || computer == QSysInfo::machineHostName()) {
        return false;
    }
    const std::int64_t changed =
        std::max(modifiedMs(path_), liveFile_.empty() ? 0 : modifiedMs(liveFile_));
    return QDateTime::currentMSecsSinceEpoch() - changed >= OtherComputerMs;
}

StoreLock::State StoreLock::tryTake(std::string& why) {
    if (lock_.isLocked()) {
        return State::Taken;
    }
    // Reading a FIFO or a link in its place would wait, or read another file.
    why = notRegular(path_);
    if (!why.empty()) {
        return State::Failed;
    }
    if (lock_.tryLock(0)) {
        return State::Taken;
    }
    if (lock_.error() == QLockFile::LockFailedError && abandoned()) {
        lock_.removeStaleLockFile();
        if (lock_.tryLock(0)) {
            return State::Taken;
        }
    }
    if (lock_.error() == QLockFile::LockFailedError) {
        return State::Held;
    }
    why = lockFailure(lock_.error());
    return State::Failed;
}

StoreLock::State StoreLock::take(int waitMs, std::string& why) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const State state = tryTake(why);
        if (state != State::Held || std::chrono::steady_clock::now() >= deadline) {
            return state;
        }
        std::this_thread::sleep_for(LockStep);
    }
}

}  // namespace zorvani
