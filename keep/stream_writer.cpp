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
    if (waitingBytes_ + lines.size() > MaxWaiting) {
        failure_ = "its reader fell " + std::to_string(MaxWaiting >> 10) + " KiB behind";
        stopped_ = true;
        changed_.notify_all();
        return false;
    }
    waiting_.push_back(lines);
    waitingBytes_ += lines.size();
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

// The writes of whole handlers at the front, in one write that a pipe takes whole or not at all
// (one handler's alone when they are longer).
std::string StreamWriter::nextWrite() const {
    std::string text = waiting_.front();
    for (auto next = waiting_.begin() + 1;
         next != waiting_.end() && text.size() + next->size() <= PIPE_BUF; ++next) {
        text += *next;
    }
    return text;
}

// Takes `written` bytes off the front of what waits; of a handler's lines written in part, the
// rest stays at the front.
void StreamWriter::taken(std::size_t written) {
    waitingBytes_ -= written;
    while (written > 0 && written >= waiting_.front().size()) {
        written -= waiting_.front().size();
        waiting_.pop_front();
    }
    if (written > 0) {
        waiting_.front().erase(0, written);
    }
}

bool StreamWriter::writeSome(std::unique_lock<std::mutex>& lock) {
    const std::string chunk = nextWrite();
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
        taken(static_cast<std::size_t>(written));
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
