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

// Saves renderSnapshot(scene) as a PNG file; false when the file cannot be written.
bool saveSnapshot(const Scene& scene, const std::string& path);

}  // namespace zorvani::replay
