// SPDX-License-Identifier: MIT
// The notice that a window too small for the playfield shows: the layout does not follow the
// window, so that the ship's line and the prize money lie out of sight in a small one, and the
// notice says how large the window must be. It is painted on the black of the playfield under
// every object, so that it hides none, and not at all in a window large enough. It is laid out
// and sized as the playfield shows at the window's zoom.
#pragma once

#include <QRect>
#include <QString>

#include "model/scene.h"

class QPainter;

namespace zorvani {

// The client area, in the window's pixels, that shows the ship's whole line and the prize money
// with the playfield zoomed by `scale`.
QSize sizeShowingTheGame(const Scene& scene, double scale);

// What the notice says, with the size in the screen's pixels at `devicePixelRatio`.
QString sizeNoticeText(QSize needed, double devicePixelRatio);

// Where the notice lies: at the bottom of the part of the window that shows (`visible`, in its
// pixels), between the bars as they show at `scale`; an empty rectangle when that part shows the
// game as needed.
QRect sizeNoticeArea(const Scene& scene, QRect visible, double devicePixelRatio, double scale);

// Paints the notice into `area`, on the playfield's black before the scene's objects.
void paintSizeNotice(QPainter& painter, const Scene& scene, QRect area, double devicePixelRatio,
                     double scale);

}  // namespace zorvani
