// SPDX-License-Identifier: MIT
#include "tools/replay/snapshot.h"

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

bool saveSnapshot(const Scene& scene, const std::string& path) {
    return renderSnapshot(scene).save(QString::fromStdString(path), "PNG");
}

}  // namespace zorvani::replay
