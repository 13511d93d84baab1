// SPDX-License-Identifier: MIT
// Lines for a pipe, a FIFO or a device, written by a thread of their own: a slow reader, or one
// that never reads, never holds up the game's event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace zorvani {

class StreamWriter {
public:
    // What may wait for a slow reader; past it the recording stops rather than grow without end.
    static constexpr std::size_t MaxWaiting = 1 << 20;
    // How long the end of the game waits for a reader to take what is left.
    static constexpr std::chrono::seconds MaxFinish{2};

    // `fd` open without blocking (O_NONBLOCK); it stays the caller's.
    explicit StreamWriter(int fd);
    // Finishes, as finish() does.
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // Hands the whole lines of a handler to the thread, to be written together; false once the
    // stream has failed or `lines` would pass MaxWaiting, and nothing of them is written then.
    bool put(const std::string& lines);
    // Writes what waits, for at most MaxFinish, and ends the thread; nothing is written after.
    void finish();
    // Empty while every line handed on was written or waits; else why not: the system's reason
    // ("Broken pipe" when the reader left), or that the reader fell behind.
    std::string failure() const;

private:
    void run();
    std::string nextWrite() const;
    void taken(std::size_t written);
    // Writes what waits at the front, when the stream takes it; false when the stream failed.
    bool writeSome(std::unique_lock<std::mutex>& lock);

    int fd_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;  // each handler's lines, in one piece
    std::size_t waitingBytes_ = 0;
    bool finishing_ = false;
    bool stopped_ = false;
    std::string failure_;
    std::thread thread_;
};

}  // namespace zorvani
