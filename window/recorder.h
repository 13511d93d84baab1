// SPDX-License-Identifier: MIT
// A game as it is played, kept as a replay script: one line for every handler the window runs,
// in the order it ran them, with the time and the window's outer geometry where they changed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "model/scene.h"
#include "replay/script.h"

namespace zorvani {

class Recorder {
public:
    // Creates the file at `path` and writes the header, a comment with the game's version and the
    // date. Nothing and the reason when the file cannot be created or written.
    static std::unique_ptr<Recorder> create(const std::string& path, std::string& error);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Writes the line of a handler about to run `ms` milliseconds after the window opened, with
    // the window's outer Top and Height that it reads. The line is in the file when this returns,
    // so that a crash or a kill keeps the game up to its last event.
    void handler(const Event& event, std::int64_t ms, const Form& window);

    // Writes a pause that the player ended `ms` milliseconds after the window opened on the
    // game's clock, which stood still for the `wallMs` milliseconds that it lasted.
    void pause(std::int64_t ms, std::int64_t wallMs);

    // Empty while every line reached the file; else why one did not. Nothing more is written.
    const std::string& failure() const { return failure_; }

private:
    Recorder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    bool write(const std::string& text);
    // Writes `lines` after the time where it moved; tells standard error once when it cannot.
    void writeAt(std::int64_t ms, std::string lines);

    int fd_;
    off_t size_ = 0;  // of the whole lines written
    std::string path_;
    std::string failure_;
    // What a replay starts with, so that only changes are written.
    std::int64_t ms_ = 0;
    float top_ = replay::StartWindowTop;
    float height_ = replay::StartWindowHeight;
};

}  // namespace zorvani
