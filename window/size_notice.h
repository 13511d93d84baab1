// SPDX-License-Identifier: MIT
// The notice that a window too small for the playfield shows: the layout does not follow the
// window, so that the ship's line and the prize money lie out of sight in a small one, and the
// notice says how large the window must be. It is painted on the black of the playfield under
// every object, so that it hides none, and not at all in a window large enough.
#pragma once

#include <QRect>
#include <QString>

#include "model/scene.h"

class QPainter;

namespace zorvani {

// The client area, in the window's pixels, that shows the ship's whole line and the prize money.
QSize sizeShowingTheGame(const Scene& scene);

// What the notice says, with the size in the screen's pixels at `devicePixelRatio`.
QString sizeNoticeText(QSize needed, double devicePixelRatio);

// Where the notice lies: at the bottom of the part of the window that shows (`visible`, in its
// pixels), between the bars; an empty rectangle when that part shows the game as needed.
QRect sizeNoticeArea(const Scene& scene, QRect visible, double devicePixelRatio);

// Paints the notice into `area`, on the playfield's black before the scene's objects.
void paintSizeNotice(QPainter& painter, const Scene& scene, QRect area, double devicePixelRatio);

}  // namespace zorvani
