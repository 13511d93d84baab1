// SPDX-License-Identifier: MIT
#include "keep/recorder.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

std::string cannotCreate(const std::string& path, int code) {
    return "cannot create the recording " + replay::quotedPath(path) + ": " + std::strerror(code);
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

// Whether `path`, or a symbolic link on the way from it, lies in /proc or /dev: such a name
// stands for a descriptor or a device (/dev/stdout, /proc/self/fd/1), never for a file to replace.
bool leadsIntoSystemFolders(std::string name) {
    if (!name.starts_with('/')) {
        char* cwd = ::getcwd(nullptr, 0);
        name = std::string(cwd ? cwd : "") + '/' + name;
        std::free(cwd);
    }
    constexpr int MaxLinks = 40;
    for (int links = 0; links <= MaxLinks; ++links) {
        if (name.starts_with("/proc/") || name.starts_with("/dev/")) {
            return true;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
        if (length < 0) {
            return false;
        }
        const std::string text(target, static_cast<std::size_t>(length));
        name = text.starts_with('/') ? text : name.substr(0, name.rfind('/') + 1) + text;
    }
    return false;
}

bool isAppendOnlyOrImmutable(const char* path, int openFlags) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | openFlags);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                       (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
    ::close(fd);
    return fixed;
}

// Why the file at `path` (lstat: `old`) cannot be replaced by a rename beside it, or nothing. A
// rename over it would fail at the first event, long after the game began.
std::string whyNotReplaceable(const std::string& path, const struct stat& old) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat dir {};
    const uid_t user = ::geteuid();
    if (::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && user != 0 &&
        dir.st_uid != user && old.st_uid != user) {
        return "it is another user's file in a sticky folder, which only its owner may replace";
    }
    if (S_ISREG(old.st_mode) && isAppendOnlyOrImmutable(path.c_str(), O_NOFOLLOW)) {
        return "the file is append-only or immutable";
    }
    if (isAppendOnlyOrImmutable(folder.c_str(), O_DIRECTORY)) {
        return "its folder is append-only or immutable";
    }
    return {};
}

}  // namespace

std::unique_ptr<Recorder> Recorder::create(const std::string& path, std::string& error) {
    std::unique_ptr<Recorder> recorder(new Recorder(path));
    if (path.empty() || path.back() == '/') {
        error = cannotCreate(path, path.empty() ? ENOENT : EISDIR);
        return nullptr;
    }
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        error = cannotCreate(path, errno);
        return nullptr;
    }
    if (exists && S_ISDIR(old.st_mode)) {
        error = cannotCreate(path, EISDIR);
        return nullptr;
    }
    const bool direct = exists && (!S_ISREG(old.st_mode) || leadsIntoSystemFolders(path));
    if (!(direct ? recorder->openDirectly(S_ISFIFO(old.st_mode), error)
                 : recorder->openBeside(exists, error))) {
        return nullptr;
    }
    if (!recorder->writeHeader()) {
        error = recorder->failure_;
        return nullptr;
    }
    return recorder;
}

// A pipe or a device keeps no recording to lose: the game writes into it as it plays. A FIFO
// opened so fails at once without a reader, where a plain open would wait for one for ever.
bool Recorder::openDirectly(bool fifo, std::string& error) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (fd_ < 0 || ::fstat(fd_, &opened) != 0) {
        error = fifo && errno == ENXIO ? "cannot record into " + replay::quotedPath(path_) +
                                             ": no program reads from it"
                                       : cannotCreate(path_, errno);
        return false;
    }
    if (S_ISREG(opened.st_mode)) {
        // A file that a descriptor stands for (standard output redirected into it) is added to,
        // as the program that opened it writes into it.
        ::fcntl(fd_, F_SETFL, O_APPEND);
    } else {
        stream_ = std::make_unique<StreamWriter>(fd_);
    }
    return true;
}

bool Recorder::openBeside(bool exists, std::string& error) {
    struct stat old {};
    if (exists && ::lstat(path_.c_str(), &old) == 0) {
        // A file that the player may not write is not replaced either.
        if (::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
            error = cannotCreate(path_, errno);
            return false;
        }
        if (std::string why = whyNotReplaceable(path_, old); !why.empty()) {
            error = "cannot record into " + replay::quotedPath(path_) + ": " + why;
            return false;
        }
    }
    const std::string lockFile = besideName(path_, ".lock");
    lockFd_ = lockName(lockFile);
    if (lockFd_ < 0) {
        error = errno == EWOULDBLOCK ? "another game is recording into " + replay::quotedPath(path_)
                                     : cannotCreate(path_, errno);
        return false;
    }
    lockFile_ = lockFile;
    // Under the lock a file of that name is what a game killed before its first event left.
    const std::string newFile = besideName(path_, ".new");
    ::unlink(newFile.c_str());
    fd_ = ::open(newFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        error = cannotCreate(path_, errno);
        return false;
    }
    newFile_ = newFile;
    struct stat target {};
    if (exists && ::stat(path_.c_str(), &target) == 0) {
        ::fchmod(fd_, target.st_mode & 0777);
    }
    return true;
}

Recorder::~Recorder() {
    finish();
    stream_.reset();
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

std::string Recorder::cannotWrite(const std::string& reason) const {
    return "cannot write the recording " + replay::quotedPath(path_) + ": " + reason;
}

// A stream that fails at once (/dev/full, a reader gone) is refused before the game: its header
// is tried there and then, and only what the stream cannot take yet waits for the thread.
bool Recorder::writeHeader() {
    const std::string text = header();
    if (!stream_) {
        return write(text);
    }
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0 && errno != EAGAIN) {
        failure_ = cannotWrite(std::strerror(errno));
        return false;
    }
    const auto taken = static_cast<std::size_t>(std::max<ssize_t>(written, 0));
    return taken == text.size() || write(text.substr(taken));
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

void Recorder::finish() {
    if (!stream_) {
        return;
    }
    stream_->finish();
    if (!stopped_ && !stream_->failure().empty()) {
        streamFailed();
    }
}

std::string Recorder::failure() const {
    return failure_;
}

void Recorder::streamFailed() {
    failure_ = cannotWrite(stream_->failure());
    stopped_ = true;
    tellFailure();
}

void Recorder::tellFailure() {
    if (!told_) {
        std::fprintf(stderr, "zorvani: %s%s\n", failure_.c_str(),
                     stopped_ ? "; the game goes on unrecorded" : "");
        told_ = true;
    }
}

void Recorder::writeAt(std::int64_t ms, std::string lines) {
    if (stopped_) {
        return;
    }
    if (stream_ && !stream_->failure().empty()) {
        streamFailed();
        return;
    }
    if (ms != ms_) {
        replay::Command at;
        at.kind = replay::CommandKind::At;
        at.ms = ms_ = ms;
        lines = lineText(at) + '\n' + lines;
    }
    if (!write(lines)) {
        tellFailure();
        return;
    }
    putInPlace();
}

// A file's lines go straight to it, without a buffer of the program's own that a crash would
// lose. A write that fails halfway (a full disk, a file-size limit) is taken back, so that the
// file ends with its last whole line.
bool Recorder::write(const std::string& text) {
    if (stream_) {
        if (stream_->put(text)) {
            return true;
        }
        failure_ = cannotWrite(stream_->failure());
        stopped_ = true;
        return false;
    }
    struct stat before {};
    const bool sized = ::fstat(fd_, &before) == 0;
    if (int error = replay::writeAll(fd_, text.data(), text.size())) {
        failure_ = cannotWrite(std::strerror(error));
        stopped_ = true;
        struct stat after {};
        const bool partWritten =
            !sized || (::fstat(fd_, &after) == 0 && after.st_size > before.st_size);
        if (partWritten && (!sized || ::ftruncate(fd_, before.st_size) != 0)) {
            failure_ += "; its last line is cut short";
        }
        return false;
    }
    return true;
}

// With its first event the recording takes the place of what the path held, in one rename. When
// it cannot, the game goes on recorded under a name beside it that no later game takes.
void Recorder::putInPlace() {
    if (newFile_.empty()) {
        return;
    }
    if (::rename(newFile_.c_str(), path_.c_str()) != 0) {
        const int reason = errno;
        std::string kept = besideName(path_, ("." + std::to_string(::getpid()) + ".kept").c_str());
        if (::link(newFile_.c_str(), kept.c_str()) == 0) {
            ::unlink(newFile_.c_str());
        } else {
            kept = newFile_;
        }
        failure_ = "cannot put the recording in place as " + replay::quotedPath(path_) + ": " +
                   std::strerror(reason) + "; the game goes on recorded in " +
                   replay::quotedPath(kept);
        tellFailure();
    }
    newFile_.clear();
}

}  // namespace zorvani
