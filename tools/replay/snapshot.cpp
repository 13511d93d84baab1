// SPDX-License-Identifier: MIT
#include "tools/replay/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "replay/script.h"
#include "replay/write_all.h"
#include "window/view.h"

namespace zorvani::replay {

// The right edge and the bottom edge of shpRightBorder, the farthest drawn object.
constexpr int SnapshotWidth = 801;
constexpr int SnapshotHeight = 608;

QImage renderSnapshot(const Scene& scene) {
    PlayfieldView view(scene);
    view.resize(SnapshotWidth, SnapshotHeight);
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image);
    return image;
}

namespace {

// The picture as PNG bytes, or nothing when it cannot be encoded.
std::optional<QByteArray> pngOf(const Scene& scene) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!renderSnapshot(scene).save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

// Moves `from` to the name `to` where no file stands, refusing to replace one that appeared
// meanwhile; errno on failure.
int renameToNew(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system that cannot rename so: a link never replaces a file either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    ::unlink(from.c_str());
    return 0;
}

// The permissions that a new file gets under the umask, as open() would give them.
mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string SnapshotFolder::save(const Scene& scene, const std::string& name) {
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        return "not a plain file name: " + quoted(name);
    }
    const std::string path = dir_ + '/' + name;
    auto cannotWrite = [&](const std::string& why) {
        return "cannot write the snapshot to " + quoted(path) + ": " + why;
    };
    const std::string notOurs = "a file is there that this run did not write";
    struct stat old {};
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return cannotWrite(std::strerror(errno));
    }
    if (exists && !written_.contains({old.st_dev, old.st_ino})) {
        return cannotWrite(notOurs);
    }
    std::optional<QByteArray> png = pngOf(scene);
    if (!png) {
        return "the picture cannot be encoded as PNG";
    }
    // Opened by its bytes: a file name need not be text in any encoding.
    std::string beside = dir_ + "/.snapshot-XXXXXX";
    const int fd = ::mkostemp(beside.data(), O_CLOEXEC);
    if (fd < 0) {
        return cannotWrite(std::strerror(errno));
    }
    struct stat made {};
    int failure = ::fchmod(fd, newFileMode()) != 0 || ::fstat(fd, &made) != 0 ? errno : 0;
    if (failure == 0) {
        failure = writeAll(fd, png->constData(), static_cast<std::size_t>(png->size()));
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0) {
        failure = exists ? (::rename(beside.c_str(), path.c_str()) == 0 ? 0 : errno)
                         : renameToNew(beside, path);
    }
    if (failure != 0) {
        ::unlink(beside.c_str());
        return cannotWrite(failure == EEXIST ? notOurs : std::strerror(failure));
    }
    written_.insert({made.st_dev, made.st_ino});
    return {};
}

}  // namespace zorvani::replay
