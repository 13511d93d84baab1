// SPDX-License-Identifier: MIT
// How large the window shows its scene: the player's choice of zoom, and the playfield's
// rectangles as they show at a factor. The game itself always sees the playfield at 1x.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <optional>

namespace zorvani {

// A factor, or as large as the window allows the drawn scene.
struct Zoom {
    bool fit = false;
    double factor = 1;  // while not fit
    friend bool operator==(const Zoom&, const Zoom&) = default;
};

inline constexpr double MinZoom = 0.25;
inline constexpr double MaxZoom = 8;

// "fit", or a factor from MinZoom to MaxZoom; nothing for any other text.
std::optional<Zoom> parseZoom(const QString& text);
QString zoomText(const Zoom& zoom);

// The next of the zoom steps above `factor` (direction 1) or below it (-1), or the last one.
double zoomStep(double factor, int direction);

// The largest factor at which `drawn`, the scene's extent at 1x, fits into `client`.
double fitFactor(QSize client, QSize drawn);

// A rectangle of the playfield at 1x as it shows at `factor`: its corner and its size scaled and
// rounded each, so that equal objects show equal wherever they stand.
QRect zoomed(QRect designed, double factor);
// A font of the playfield's layout, in pixels at 1x, as it shows at `factor`.
QFont zoomed(const QFont& designed, double factor);

// Whether `factor` is a whole number, at which every pixel becomes a square block.
bool isWhole(double factor);

// `image` enlarged or shrunk to `size`. Each pixel becomes a block where the factor is whole in
// both directions; otherwise the blocks of the next whole factor are smoothed down to the size,
// which keeps the edges clean.
QImage blockScaled(const QImage& image, QSize size);

}  // namespace zorvani
