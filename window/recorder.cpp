// SPDX-License-Identifier: MIT
#include "window/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "replay/write_all.h"

namespace zorvani {
namespace {

// Each line starts with # and so is a comment to the replay. ZORVANI_VERSION must be a string
// literal, as it is joined to its neighbours at compile time.
std::string header() {
    std::string date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    return "# Zorvani " ZORVANI_VERSION ", a game recorded on " + date +
           "\n# Watch it with: zorvani --watch FILE; its every state: zorvani-replay < FILE\n";
}

}  // namespace

// A file already at the path is emptied. Once the recorder exists it owns the descriptor, so a
// failed header closes it through the destructor.
std::unique_ptr<Recorder> Recorder::create(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create the recording " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<Recorder> recorder(new Recorder(fd, path));
    if (!recorder->write(header())) {
        error = recorder->failure_;
        return nullptr;
    }
    return recorder;
}

Recorder::~Recorder() {
    ::close(fd_);
}

void Recorder::handler(const Event& event, std::int64_t ms, const Form& window) {
    std::string lines;
    // Compared exactly, so the smallest change writes a geometry line, ahead of the event that
    // reads it.
    if (window.Top != top_ || window.Height != height_) {
        replay::Command geometry;
        geometry.kind = replay::CommandKind::Window;
        geometry.top = top_ = window.Top;
        geometry.height = height_ = window.Height;
        lines += lineText(geometry) + '\n';
    }
    writeAt(ms, lines + replay::lineText(event) + '\n');
}

// pause(5000, 12000) puts the pause at 5000 on the game's clock and writes 12000 as its length.
void Recorder::pause(std::int64_t ms, std::int64_t wallMs) {
    replay::Command pause;
    pause.kind = replay::CommandKind::Pause;
    pause.ms = wallMs;
    writeAt(ms, lineText(pause) + '\n');
}

// Handlers in the same millisecond share one time line, and those at 0 need none, as ms_ starts
// there. After a failure all lines are dropped, which keeps the message below to one.
void Recorder::writeAt(std::int64_t ms, std::string lines) {
    if (!failure_.empty()) {
        return;
    }
    if (ms != ms_) {
        replay::Command at;
        at.kind = replay::CommandKind::At;
        at.ms = ms_ = ms;
        lines = lineText(at) + '\n' + lines;
    }
    if (!write(lines)) {
        std::fprintf(stderr, "zorvani: %s; the game goes on unrecorded\n", failure_.c_str());
    }
}

// Straight to the file, without a buffer of the program's own that a crash would lose. A write
// that fails halfway is taken back, so that the file ends with the last whole line.
bool Recorder::write(const std::string& text) {
    if (int error = replay::writeAll(fd_, text.data(), text.size())) {
        failure_ = "cannot write the recording " + path_ + ": " + std::strerror(error);
        // With 200 bytes of whole lines and a write that stops after 30, the position is 230 and
        // the file is cut back to 200.
        bool partWritten = ::lseek(fd_, 0, SEEK_CUR) > size_;
        if (partWritten && ::ftruncate(fd_, size_) != 0) {
            failure_ += "; its last line is cut short";
        }
        return false;
    }
    // Grows only after a complete write, so it marks the end of the last whole line.
    size_ += static_cast<off_t>(text.size());
    return true;
}

}  // namespace zorvani
