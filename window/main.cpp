// Zorvani: the game opens its one window maximized and runs until it is closed or quit.
#include <malloc.h>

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

// glibc's malloc raises its mmap threshold whenever a large block from mmap is freed, so that the
// window-sized buffers of later repaints come from the heap, which then fragments: over a long
// game the freed memory it keeps grows without end. Fixed thresholds (glibc's own starting ones)
// give such buffers back on every free and trim the heap's top.
void returnFreedMemory() {
    if (qEnvironmentVariableIsSet("GLIBC_TUNABLES")) {
        return;
    }
    constexpr int Threshold = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, Threshold);
    mallopt(M_TRIM_THRESHOLD, Threshold);
}

}  // namespace

int main(int argc, char* argv[]) {
    returnFreedMemory();
    preferLightweightPlatform();
    QApplication app(argc, argv);
    zorvani::Game game;
    zorvani::GameWindow window(game);
    zorvani::closeOnTerminationSignals(window);
    window.showMaximized();
    return QApplication::exec();
}
