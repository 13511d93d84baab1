// SPDX-License-Identifier: MIT
// Zorvani: the game opens its one window maximized and runs until it is closed or quit.
#include <malloc.h>

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "game/game.h"
#include "window/command_line.h"
#include "window/icon.h"
#include "window/signals.h"
#include "window/window.h"

namespace {

// The game's command line. Returns the exit status when the program ends on it.
std::optional<int> readGameCommandLine(QCommandLineParser& parser, int argc, char* argv[]) {
    return zorvani::readCommandLine(
        parser, {QStringLiteral("zorvani"), QStringLiteral("A single-window arcade shooter.")},
        argc, argv);
}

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

// While Qt opens its platform, its messages wait here: when it cannot open one (no display), Qt
// would print a page of advice and abort with a core dump; the player gets one line instead.
QStringList platformMessages;

void holdPlatformMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        platformMessages << message;
        return;
    }
    const QString reason =
        platformMessages.isEmpty() ? QStringLiteral("no display") : platformMessages.first();
    std::fprintf(stderr, "zorvani: cannot open the window: %s\n", qPrintable(reason.trimmed()));
    std::_Exit(EXIT_FAILURE);
}

void releasePlatformMessages() {
    qInstallMessageHandler(nullptr);
    for (const QString& message : std::as_const(platformMessages)) {
        qWarning().noquote() << message;
    }
    platformMessages.clear();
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
    QCommandLineParser parser;
    if (auto status = readGameCommandLine(parser, argc, argv)) {
        return *status;
    }
    returnFreedMemory();
    preferLightweightPlatform();
    // Qt reads no options of its own (-reverse, -style, -platform ...) from the command line, not
    // even as the value of one of the game's; its environment variables still apply.
    int qtArgc = 1;
    qInstallMessageHandler(holdPlatformMessage);
    QApplication app(qtArgc, argv);
    releasePlatformMessages();
    QApplication::setWindowIcon(zorvani::gameIcon());
    zorvani::Game game;
    zorvani::GameWindow window(game);
    zorvani::closeOnTerminationSignals(window);
    window.showMaximized();
    return QApplication::exec();
}
