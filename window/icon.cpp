// SPDX-License-Identifier: MIT
#include "window/icon.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "window/pictures.h"

namespace zorvani {
namespace {

// The ship without the black margin around it, so that it fills the tile.
QImage croppedShip() {
    const QImage ship = pictureImage(Picture::Ship);
    QRect drawn;
    for (int y = 0; y < ship.height(); ++y) {
        for (int x = 0; x < ship.width(); ++x) {
            if (ship.pixel(x, y) != qRgb(0, 0, 0)) {
                // Uniting with the null starting rectangle gives just the first drawn pixel, and
                // each later one widens the bounds. If every pixel were opaque black, the
                // rectangle would stay null and copy() would return the whole picture.
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    return ship.copy(drawn);
}

// Each pixel of the result is the mean colour of a factor x factor block; black beyond the edges.
QImage reduced(const QImage& picture, int factor) {
    // Rounding up keeps a partial block at the right and bottom edges: 33 pixels at factor 2 give
    // 17, not 16.
    const int width = (picture.width() + factor - 1) / factor;
    const int height = (picture.height() + factor - 1) / factor;
    QImage result(width, height, QImage::Format_RGB32);
    // The divisor stays the full block even where part of it lies outside the picture, so an edge
    // pixel half outside comes out half as bright.
    const int block = factor * factor;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int red = 0, green = 0, blue = 0;
            for (int dy = 0; dy < factor; ++dy) {
                for (int dx = 0; dx < factor; ++dx) {
                    const QPoint source(x * factor + dx, y * factor + dy);
                    if (picture.rect().contains(source)) {
                        const QRgb pixel = picture.pixel(source);
                        red += qRed(pixel);
                        green += qGreen(pixel);
                        blue += qBlue(pixel);
                    }
                }
            }
            result.setPixel(x, y, qRgb(red / block, green / block, blue / block));
        }
    }
    return result;
}

// Takes a whole factor that keeps the longer side within `size`. With a longer side of 20, size 48
// enlarges by 48 / 20 = 2 to 40 pixels; size 16 reduces by (20 + 15) / 16 = 2 to 10. Rounding that
// second factor down would give 1 and overflow the tile.
QImage scaledToFit(const QImage& picture, int size) {
    const int side = std::max(picture.width(), picture.height());
    if (size >= side) {
        const int factor = size / side;
        return picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio,
                              Qt::FastTransformation);
    }
    return reduced(picture, (side + size - 1) / size);
}

}  // namespace

QImage iconImage(int size) {
    // Cropped once and shared by later calls, as gameIcon() asks for each size in turn.
    static const QImage ship = croppedShip();
    const QImage picture = scaledToFit(ship, size);
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::black);
    QPainter painter(&icon);
    // An odd remainder leaves its extra black pixel at the right or bottom.
    painter.drawImage((size - picture.width()) / 2, (size - picture.height()) / 2, picture);
    return icon;
}

QIcon gameIcon() {
    QIcon icon;
    for (int size : IconSizes) {
        icon.addPixmap(QPixmap::fromImage(iconImage(size)));
    }
    return icon;
}

}  // namespace zorvani
