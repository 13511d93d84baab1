// SPDX-License-Identifier: MIT
// Pictures of the playfield painted by the window's own code, for the replay tool.
#pragma once

#include <QImage>
#include <string>

#include "model/scene.h"

namespace zorvani::replay {

// The whole drawn scene at 15 twips to the pixel: 801 x 608 pixels, the frame and its buttons
// included when visible. Needs a QApplication.
QImage renderSnapshot(const Scene& scene);

// Saves renderSnapshot(scene) as a PNG file at exactly the bytes of `path` (which holds no NUL);
// returns why it cannot be written, or nothing.
std::string saveSnapshot(const Scene& scene, const std::string& path);

// A script's `snapshot NAME` with --snapshots DIR: saves the picture as the file NAME inside
// `dir`, a plain file name only, so that a script sent by someone else writes nowhere else.
// Returns why the line is bad, or nothing.
std::string saveSnapshotIn(const std::string& dir, const Scene& scene, const std::string& name);

}  // namespace zorvani::replay
