// Zorvani: the game opens its one window maximized and runs until it is closed or quit.
#include <QApplication>

#include "game/game.h"
#include "window/signals.h"
#include "window/window.h"

namespace {

// Qt's own choices that make the game lighter, unless the user has made them already.
void preferLightweightPlatform() {
    // A missile tick repaints a few hundred pixels. Sent over the X connection they cost less than
    // X shared memory, with which every repaint first waits for a reply from the X server.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    // The game wakes 120 times a second and uses nothing of GLib: Qt's plain event loop is cheaper.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    preferLightweightPlatform();
    QApplication app(argc, argv);
    zorvani::Game game;
    zorvani::GameWindow window(game);
    zorvani::closeOnTerminationSignals(window);
    window.showMaximized();
    return QApplication::exec();
}
