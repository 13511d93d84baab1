// SPDX-License-Identifier: MIT
// Pictures of the playfield painted by the window's own code, for the replay tool.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <set>
#include <string>
#include <utility>

#include "model/scene.h"

namespace zorvani::replay {

// The whole drawn scene at 15 twips to the pixel: 801 x 608 pixels, the frame and its buttons
// included when visible. Needs a QApplication.
QImage renderSnapshot(const Scene& scene);

// The folder of --snapshots DIR, into which a script's `snapshot NAME` lines write their pictures
// as PNG files: only a plain file name inside it, so that a script sent by someone else writes
// nowhere else, and only where no file stands that this run did not write itself (the script,
// the states, a link, a FIFO, another program's file). Each picture is written whole as a new
// file beside and renamed into place, so that a failed write leaves what was there.
class SnapshotFolder {
public:
    // `dir` as the bytes given.
    explicit SnapshotFolder(std::string dir) : dir_(std::move(dir)) {}

    // Saves renderSnapshot(scene) as the file `name` (which holds no NUL); returns why the line
    // is bad, or nothing. Needs a QApplication.
    std::string save(const Scene& scene, const std::string& name);

private:
    std::string dir_;
    std::set<std::pair<dev_t, ino_t>> written_;
};

}  // namespace zorvani::replay
