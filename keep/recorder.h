// SPDX-License-Identifier: MIT
// A game as it is played, kept as a replay script: one line for every handler the window runs,
// in the order it ran them, with the time and the window's outer geometry where they changed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "game/listeners.h"
#include "keep/stream_writer.h"
#include "model/scene.h"
#include "replay/script.h"

namespace zorvani {

class Recorder : public DeliveryListener {
public:
    // Prepares the recording for `path`, the bytes of a file name, and writes its header, a
    // comment with the game's version and the date. The name is locked against another game
    // recording into it, and the recording is written beside it under a name of its own, which
    // takes the place of `path` (of a symbolic link, the link itself) at the first event: a file
    // there stays as it was until the new game has an event, and is never half replaced. What
    // cannot be replaced so (another user's file in a sticky folder, an append-only or immutable
    // file or folder) is refused here. A path that resolves to anything but a regular file (a
    // pipe, a FIFO, a device), or that is or leads through a link into /proc or /dev
    // (/dev/stdout), is written into directly and never replaced: a regular file so reached is
    // appended to. A FIFO is opened without waiting for a reader, and refused without one.
    // Nothing and the reason when the recording cannot be made.
    static std::unique_ptr<Recorder> create(const std::string& path, std::string& error);
    // Without an event the recording goes, and whatever `path` held stays.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Writes the line of a handler about to run `ms` milliseconds after the window opened, with
    // the window's outer Top and Height that it reads. In a file, the line is there when this
    // returns, so that a crash or a kill keeps the game up to its last event; a stream's lines go
    // to a thread of their own, so that a slow reader never holds up the game. A `comment`, when
    // given, follows the handler's line as a comment line, in the same write.
    void handler(const Event& event, std::int64_t ms, const Form& window,
                 const std::string& comment = {});

    // Writes a pause that the player ended `ms` milliseconds after the window opened on the
    // game's clock, which stood still for the `wallMs` milliseconds that it lasted.
    void pause(std::int64_t ms, std::int64_t wallMs);

    // As a listener of the window's delivery: each handler's line and each pause's.
    void beforeHandler(const Event& event, std::int64_t ms, const Form& window) override {
        handler(event, ms, window);
    }
    void pauseEnded(std::int64_t ms, std::int64_t wallMs) override { pause(ms, wallMs); }

    // Gives a stream's reader what is left, for at most StreamWriter::MaxFinish; nothing more is
    // written after it.
    void finish();

    // Empty while every line reached `path`; else why one did not: a write failed and nothing
    // more is written, or the recording could not take the place of `path` and goes on under
    // the name beside it that the text names.
    std::string failure() const;

private:
    Recorder(std::string path) : path_(std::move(path)) {}
    bool openBeside(bool exists, std::string& error);
    bool openDirectly(bool fifo, std::string& error);
    std::string cannotWrite(const std::string& reason) const;
    bool writeHeader();
    bool write(const std::string& text);
    void putInPlace();
    void streamFailed();
    // Tells standard error once that the recording failed.
    void tellFailure();
    // Writes `lines` after the time where it moved.
    void writeAt(std::int64_t ms, std::string lines);

    std::string path_;
    int fd_ = -1;
    // The recording's own name beside path_ until it takes path_'s place; empty for a stream.
    std::string newFile_;
    std::string lockFile_;
    int lockFd_ = -1;
    std::unique_ptr<StreamWriter> stream_;
    std::string failure_;
    bool stopped_ = false;  // after a failed write
    bool told_ = false;
    // What a replay starts with, so that only changes are written.
    std::int64_t ms_ = 0;
    float top_ = replay::StartWindowTop;
    float height_ = replay::StartWindowHeight;
};

}  // namespace zorvani
