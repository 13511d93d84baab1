// SPDX-License-Identifier: MIT
// The six pictures, built into the program.
#pragma once

#include <QImage>

#include "model/scene.h"

namespace zorvani {

// The picture at its own size (65 x 63 or 65 x 62), 24-bit, 3780 pixels per metre.
QImage pictureImage(Picture picture);

}  // namespace zorvani
