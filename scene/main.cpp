// Zorvani: the game opens its one window maximized and runs until it is closed or quit.
#include <QApplication>

#include "game/game.h"
#include "scene/window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zorvani::Game game;
    zorvani::GameWindow window(game);
    window.showMaximized();
    return QApplication::exec();
}
