// SPDX-License-Identifier: MIT
// The game's own window in a lost game, for the real-window tests: the designed formation four
// turns down, so that its row 2 at Top 3060 reaches into the top of the game-over frame.
#include <QApplication>

#include "game/game.h"
#include "window/window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zorvani::Game game;
    for (std::int16_t i = 0; i < 30; ++i) {
        zorvani::Image& baddie = game.scene.imgBaddie(i);
        baddie.Top += 4 * 345;
        baddie.Visible = INVADERS_VISIBLE;
    }
    zorvani::enterGameOver(game.scene);
    zorvani::GameWindow window(game);
    window.showMaximized();
    return QApplication::exec();
}
