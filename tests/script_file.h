// SPDX-License-Identifier: MIT
// A script's text behind a file descriptor, read from its start, as the script reader reads a
// file or a pipe.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "replay/reader.h"
#include "replay/replay.h"
#include "replay/write_all.h"

namespace zorvani {

class ScriptFile {
public:
    explicit ScriptFile(const std::string& text) : fd_(::memfd_create("script", MFD_CLOEXEC)) {
        if (fd_ < 0 || replay::writeAll(fd_, text.data(), text.size()) != 0 ||
            ::lseek(fd_, 0, SEEK_SET) != 0) {
            throw std::runtime_error("cannot hold the script in a file");
        }
    }
    ~ScriptFile() { ::close(fd_); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// The replay tool's game after the whole script, which must play without a bad line.
inline Game replayed(const std::string& script) {
    ScriptFile file(script);
    replay::ScriptReader reader(file.fd());
    replay::Replay player;
    EXPECT_EQ(replay::playScript(player, reader).error, "");
    return player.game();
}

}  // namespace zorvani
