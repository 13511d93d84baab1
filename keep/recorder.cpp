// SPDX-License-Identifier: MIT
#include "keep/recorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "replay/write_all.h"

namespace zorvani {
namespace {

std::string header() {
    std::string date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    return "# Zorvani " ZORVANI_VERSION ", a game recorded on " + date +
           "\n# Watch it with: zorvani --watch FILE; its every state: zorvani-replay < FILE\n";
}

// A hidden name in the folder of `path`, after its last part: "dir/.NAME" + suffix.
std::string besideName(const std::string& path, const char* suffix) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, start) + '.' + path.substr(start) + suffix;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor of `lockFile`, locked for as long as it stays open; -1 and errno, EWOULDBLOCK
// while another game holds it. The kernel drops the lock of a game that crashed; a holder
// removes the file as it ends, so a lock taken on a file that has just gone is taken again.
int lockName(const std::string& lockFile) {
    for (;;) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) == 0 && ::stat(lockFile.c_str(), &named) == 0 &&
            sameFile(locked, named)) {
            return fd;
        }
        ::close(fd);
    }
}

}  // namespace

std::unique_ptr<Recorder> Recorder::create(const std::string& path, std::string& error) {
    std::unique_ptr<Recorder> recorder(new Recorder(path));
    auto cannotCreate = [&](int code) {
        error =
            "cannot create the recording " + replay::quotedPath(path) + ": " + std::strerror(code);
        return nullptr;
    };
    if (path.empty() || path.back() == '/') {
        return cannotCreate(path.empty() ? ENOENT : EISDIR);
    }
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return cannotCreate(errno);
    }
    if (exists && S_ISDIR(old.st_mode)) {
        return cannotCreate(EISDIR);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        // A pipe or a device keeps no recording to lose: the game writes into it as it plays.
        recorder->fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (recorder->fd_ < 0) {
            return cannotCreate(errno);
        }
    } else {
        // A file that the player may not write is not replaced either.
        if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            return cannotCreate(errno);
        }
        const std::string lockFile = besideName(path, ".lock");
        recorder->lockFd_ = lockName(lockFile);
        if (recorder->lockFd_ < 0) {
            if (errno != EWOULDBLOCK) {
                return cannotCreate(errno);
            }
            error = "another game is recording into " + replay::quotedPath(path);
            return nullptr;
        }
        recorder->lockFile_ = lockFile;
        // Under the lock a file of that name is what a game killed before its first event left.
        const std::string newFile = besideName(path, ".new");
        ::unlink(newFile.c_str());
        recorder->fd_ =
            ::open(newFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (recorder->fd_ < 0) {
            return cannotCreate(errno);
        }
        recorder->newFile_ = newFile;
        if (exists) {
            ::fchmod(recorder->fd_, old.st_mode & 0777);
        }
    }
    if (!recorder->write(header())) {
        error = recorder->failure_;
        return nullptr;
    }
    return recorder;
}

Recorder::~Recorder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!newFile_.empty()) {
        ::unlink(newFile_.c_str());
    }
    // Removed while still locked, so that a game waiting on this very file takes a new one.
    if (lockFd_ >= 0) {
        ::unlink(lockFile_.c_str());
        ::close(lockFd_);
    }
}

void Recorder::handler(const Event& event, std::int64_t ms, const Form& window,
                       const std::string& comment) {
    std::string lines;
    if (window.Top != top_ || window.Height != height_) {
        replay::Command geometry;
        geometry.kind = replay::CommandKind::Window;
        geometry.top = top_ = window.Top;
        geometry.height = height_ = window.Height;
        lines += lineText(geometry) + '\n';
    }
    lines += replay::lineText(event) + '\n';
    if (!comment.empty()) {
        lines += "# " + comment + '\n';
    }
    writeAt(ms, lines);
}

void Recorder::pause(std::int64_t ms, std::int64_t wallMs) {
    replay::Command pause;
    pause.kind = replay::CommandKind::Pause;
    pause.ms = wallMs;
    writeAt(ms, lineText(pause) + '\n');
}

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
    if (!write(lines) || !putInPlace()) {
        std::fprintf(stderr, "zorvani: %s; the game goes on unrecorded\n", failure_.c_str());
    }
}

// Straight to the file, without a buffer of the program's own that a crash would lose. A write
// that fails halfway is taken back, so that the file ends with the last whole line.
bool Recorder::write(const std::string& text) {
    if (int error = replay::writeAll(fd_, text.data(), text.size())) {
        failure_ =
            "cannot write the recording " + replay::quotedPath(path_) + ": " + std::strerror(error);
        bool partWritten = ::lseek(fd_, 0, SEEK_CUR) > size_;
        if (partWritten && ::ftruncate(fd_, size_) != 0) {
            failure_ += "; its last line is cut short";
        }
        return false;
    }
    size_ += static_cast<off_t>(text.size());
    return true;
}

// With its first event the recording takes the place of what the path held, in one rename.
bool Recorder::putInPlace() {
    if (newFile_.empty()) {
        return true;
    }
    if (::rename(newFile_.c_str(), path_.c_str()) != 0) {
        failure_ = "cannot put the recording in place as " + replay::quotedPath(path_) + ": " +
                   std::strerror(errno);
        return false;
    }
    newFile_.clear();
    return true;
}

}  // namespace zorvani
