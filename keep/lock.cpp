// SPDX-License-Identifier: MIT
#include "keep/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "keep/folder.h"

namespace zorvani {
namespace {

constexpr auto LockStep = std::chrono::milliseconds(5);

std::string computerName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// What a lock file says of its holder, as Qt's lock files say it too: the process, the program
// and the computer, a line each.
std::string holderText() {
    return std::to_string(::getpid()) + "\nzorvani\n" + computerName() + '\n';
}

// The computer that a lock file names; empty when it names none.
std::string holderComputer(int fd) {
    char text[512] = {};
    const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
    if (size <= 0) {
        return {};
    }
    const std::string lines(text, static_cast<std::size_t>(size));
    const std::size_t first = lines.find('\n');
    const std::size_t second = first == std::string::npos ? first : lines.find('\n', first + 1);
    if (second == std::string::npos) {
        return {};
    }
    return lines.substr(second + 1, lines.find('\n', second + 1) - second - 1);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool StoreLock::heldByAnotherComputer(int fd) const {
    const std::string holder = holderComputer(fd);
    if (holder.empty() || holder == computerName()) {
        return false;
    }
    const std::int64_t changed =
        std::max(modifiedMs(path_), liveFile_.empty() ? 0 : modifiedMs(liveFile_));
    return QDateTime::currentMSecsSinceEpoch() - changed < OtherComputerMs;
}

StoreLock::State StoreLock::tryTake(std::string& why) {
    if (fd_ >= 0) {
        return State::Taken;
    }
    // A holder removes its file as it lets go: a lock taken on a file that has just gone is
    // taken again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd =
            ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
            return State::Failed;
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            why = "it is not a regular file";
            ::close(fd);
            return State::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                return State::Held;
            }
            why = std::strerror(error);
            return State::Failed;
        }
        struct stat named {};
        if (::lstat(path_.c_str(), &named) != 0 || !sameFile(locked, named)) {
            ::close(fd);
            continue;
        }
        if (heldByAnotherComputer(fd)) {
            ::close(fd);
            return State::Held;
        }
        // What the file says only helps another computer: a lock file that cannot be written
        // into is held all the same.
        const std::string holder = holderText();
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.data(), holder.size(), 0);
        }
        fd_ = fd;
        return State::Taken;
    }
    why = "it is taken away again and again";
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

void StoreLock::release() {
    if (fd_ >= 0) {
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace zorvani
