// Zorvani: the game opens its one window maximized and runs until it is closed or quit.
#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "game/game.h"
#include "window/recorder.h"
#include "window/watch.h"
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

// Plays the game, kept in the file at `recording` when one is given.
int play(const QString& recording) {
    std::unique_ptr<zorvani::Recorder> recorder;
    if (!recording.isEmpty()) {
        std::string error;
        recorder = zorvani::Recorder::create(recording.toStdString(), error);
        if (!recorder) {
            std::fprintf(stderr, "zorvani: %s\n", error.c_str());
            return 2;
        }
    }
    zorvani::Game game;
    zorvani::GameWindow window(game);
    window.setRecorder(recorder.get());
    window.showMaximized();
    int status = QApplication::exec();
    // The game went on when the file failed; its end says that the recording is incomplete.
    return recorder && !recorder->failure().empty() ? 1 : status;
}

// Plays the recording in the file at `path` in the window, checked whole before the window opens.
int watch(const QString& path) {
    std::ifstream file(path.toStdString());
    zorvani::replay::Script script;
    if (file) {
        script = zorvani::replay::readScript(file);
    }
    if (!file && !file.eof()) {
        std::fprintf(stderr, "zorvani: cannot read the recording %s: %s\n", qPrintable(path),
                     std::strerror(errno));
        return 2;
    }
    if (!script.error.empty()) {
        std::fprintf(stderr, "zorvani: %s: line %ld: %s\n", qPrintable(path), script.badLine,
                     script.error.c_str());
        return 2;
    }
    zorvani::replay::Replay player;
    zorvani::WatchWindow window(player, std::move(script.lines), path);
    window.showMaximized();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    preferLightweightPlatform();
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--watch")) {
        return watch(arguments[2]);
    }
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--record")) {
        return play(arguments[2]);
    }
    return play(QString());
}
