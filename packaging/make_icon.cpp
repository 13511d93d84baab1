// SPDX-License-Identifier: MIT
// zorvani-icon DIR: writes the game's icon at every size into DIR/NxN/apps/zorvani.png, the
// layout of the hicolor icon theme. It is drawn from the picture compiled into the game, as the
// window's own icon is, so the two always match.
#include <QDir>
#include <cstdio>

#include "window/icon.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorvani-icon DIR\n");
        return 2;
    }
    for (int size : zorvani::IconSizes) {
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(folder) ||
            !zorvani::iconImage(size).save(folder + QStringLiteral("/zorvani.png"), "PNG")) {
            std::fprintf(stderr, "zorvani-icon: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
