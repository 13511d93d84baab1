// zorvani-icon SIZE PATH: writes the game's icon, the ship picture on a black rounded tile, as a
// SIZE x SIZE PNG. It is drawn from the picture compiled into the game, so it always matches it.
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

#include "window/pictures.h"

namespace {

QImage iconImage(int size) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 8.0, size / 8.0);
    // The picture keeps its proportions inside a margin, where the tile's corners are round.
    QImage ship = zorvani::pictureImage(zorvani::Picture::Ship);
    QSizeF fitted = QSizeF(ship.size()).scaled(size * 0.84, size * 0.84, Qt::KeepAspectRatio);
    QRectF place((size - fitted.width()) / 2, (size - fitted.height()) / 2, fitted.width(),
                 fitted.height());
    painter.drawImage(place, ship);
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 || std::atoi(argv[1]) < 16) {
        std::fprintf(stderr, "usage: zorvani-icon SIZE PATH\n");
        return 2;
    }
    if (!iconImage(std::atoi(argv[1])).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "zorvani-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
