// SPDX-License-Identifier: MIT
// The game's icon: the ship picture on a black square tile, at the sizes a desktop asks for.
#pragma once

#include <QIcon>
#include <QImage>

namespace zorvani {

inline constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The icon as a size x size image. The picture keeps its pixels crisp: it is enlarged by a whole
// factor without smoothing, or reduced by a whole factor, each pixel the mean of its block.
QImage iconImage(int size);
// Every size of IconSizes, for the window.
QIcon gameIcon();

}  // namespace zorvani
