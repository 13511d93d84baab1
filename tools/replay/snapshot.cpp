// SPDX-License-Identifier: MIT
#include "tools/replay/snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <cerrno>
#include <cstring>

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

std::string saveSnapshot(const Scene& scene, const std::string& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!renderSnapshot(scene).save(&buffer, "PNG")) {
        return "the picture cannot be encoded as PNG";
    }
    // Opened by its bytes: a file name need not be text in any encoding. A symbolic link in its
    // place would lead the picture elsewhere.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return std::strerror(errno);
    }
    int failure = writeAll(fd, png.constData(), static_cast<std::size_t>(png.size()));
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    return failure == 0 ? std::string() : std::strerror(failure);
}

std::string saveSnapshotIn(const std::string& dir, const Scene& scene, const std::string& name) {
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        return "not a plain file name: " + quoted(name);
    }
    const std::string path = dir + '/' + name;
    std::string failure = saveSnapshot(scene, path);
    return failure.empty() ? failure
                           : "cannot write the snapshot to " + quoted(path) + ": " + failure;
}

}  // namespace zorvani::replay
