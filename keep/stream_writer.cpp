// SPDX-License-Identifier: MIT
#include "keep/stream_writer.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvani {
namespace {

// How often a thread waiting for its reader looks whether the game has ended.
constexpr int WakeMs = 100;

// The whole lines at the front of `text` that fit in one write that a pipe takes whole or not
// at all; the first line alone when it is longer.
std::size_t wholeLinesToWrite(const std::string& text) {
    std::size_t end = 0;
    for (std::size_t next = 0; (next = text.find('\n', end)) != std::string::npos;) {
        if (next + 1 > PIPE_BUF && end > 0) {
            break;
        }
        end = next + 1;
        if (end >= PIPE_BUF) {
            break;
        }
    }
    return end;
}

}  // namespace

StreamWriter::StreamWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}

StreamWriter::~StreamWriter() {
    finish();
}

bool StreamWriter::put(const std::string& lines) {
    std::lock_guard lock(mutex_);
    if (!failure_.empty() || stopped_) {
        return false;
    }
    if (waiting_.size() + lines.size() > MaxWaiting) {
        failure_ = "its reader fell " + std::to_string(MaxWaiting >> 10) + " KiB behind";
        stopped_ = true;
        changed_.notify_all();
        return false;
    }
    waiting_ += lines;
    changed_.notify_all();
    return true;
}

void StreamWriter::finish() {
    {
        std::unique_lock lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
        if (!changed_.wait_for(lock, MaxFinish, [&] { return waiting_.empty() || stopped_; }) &&
            failure_.empty()) {
            failure_ = "its reader did not take the rest within " +
                       std::to_string(MaxFinish.count()) + " s";
        }
        stopped_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string StreamWriter::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void StreamWriter::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return !waiting_.empty() || finishing_ || stopped_; });
        if (stopped_ || (waiting_.empty() && finishing_) || !writeSome(lock)) {
            return;
        }
    }
}

bool StreamWriter::writeSome(std::unique_lock<std::mutex>& lock) {
    const std::string chunk = waiting_.substr(0, wholeLinesToWrite(waiting_));
    lock.unlock();
    pollfd out{fd_, POLLOUT, 0};
    ssize_t written = -1;
    int error = EAGAIN;
    if (::poll(&out, 1, WakeMs) > 0) {
        written = ::write(fd_, chunk.data(), chunk.size());
        error = written < 0 ? errno : 0;
    }
    lock.lock();
    if (written > 0) {
        waiting_.erase(0, static_cast<std::size_t>(written));
        changed_.notify_all();
        return true;
    }
    if (error == EAGAIN || error == EINTR) {
        return true;
    }
    failure_ = std::strerror(error == 0 ? EIO : error);
    stopped_ = true;
    changed_.notify_all();
    return false;
}

}  // namespace zorvani
