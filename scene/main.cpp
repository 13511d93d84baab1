// Zorvani: the game opens its one window maximized and runs until it is closed or quit.
#include <QApplication>

#include "game/game.h"
#include "scene/window.h"

int main(int argc, char* argv[]) {
    // A missile tick repaints a few hundred pixels. Sent over the X connection they cost less than
    // X shared memory, with which every repaint first waits for a reply from the X server.
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    zorvani::Game game;
    zorvani::GameWindow window(game);
    window.showMaximized();
    return QApplication::exec();
}
