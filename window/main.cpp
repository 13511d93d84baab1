// SPDX-License-Identifier: MIT
// Zorvani: the game opens its one window maximized and runs until it is closed or quit.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

#include "game/game.h"
#include "window/command_line.h"
#include "window/icon.h"
#include "window/recorder.h"
#include "window/signals.h"
#include "window/watch.h"
#include "window/window.h"

namespace {

const QCommandLineOption RecordOption(QStringLiteral("record"),
                                      QStringLiteral("Keep the game in FILE as it is played."),
                                      QStringLiteral("FILE"));
const QCommandLineOption WatchOption(
    QStringLiteral("watch"), QStringLiteral("Play the game recorded in FILE again, at its pace."),
    QStringLiteral("FILE"));

// The game's command line. Returns the exit status when the program ends on it.
std::optional<int> readGameCommandLine(QCommandLineParser& parser, int argc, char* argv[]) {
    parser.addOption(RecordOption);
    parser.addOption(WatchOption);
    std::optional<int> status = zorvani::readCommandLine(
        parser,
        {QStringLiteral("zorvani"),
         QStringLiteral(
             "A single-window arcade shooter. Left and Right step the ship, Up launches "
             "a missile.\nP or Pause pauses the game, and the same key goes on. The game "
             "runs on when\nits window loses the focus or is minimized: press P "
             "first.")},
        argc, argv);
    if (!status && parser.isSet(RecordOption) && parser.isSet(WatchOption)) {
        std::fprintf(stderr,
                     "zorvani: --record and --watch do not go together\n"
                     "Try 'zorvani --help' for more information.\n");
        return 2;
    }
    return status;
}

// The recording of --record, at namespace scope so that a window that cannot open still takes
// its new file away, leaving the old one as it was.
std::unique_ptr<zorvani::Recorder> recorder;

// The recording for --record, prepared with its header; nothing after a message when it cannot be.
std::unique_ptr<zorvani::Recorder> createRecording(const std::string& path) {
    std::string error;
    std::unique_ptr<zorvani::Recorder> created = zorvani::Recorder::create(path, error);
    if (!created) {
        std::fprintf(stderr, "zorvani: %s\n", error.c_str());
    }
    return created;
}

// The whole file at `path`, or nothing and why not.
std::optional<std::string> readWhole(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            error = n < 0 ? std::strerror(errno) : "";
            break;
        }
    }
    ::close(fd);
    if (!error.empty()) {
        return std::nullopt;
    }
    return text;
}

// The recording for --watch, read and checked whole; nothing after a message naming the bad
// line, as zorvani-replay names it.
std::optional<std::string> readRecording(const QString& path) {
    const std::string name = path.toStdString();
    std::string error;
    std::optional<std::string> text = readWhole(name, error);
    if (!text) {
        std::fprintf(stderr, "zorvani: cannot read the recording %s: %s\n", name.c_str(),
                     error.c_str());
        return std::nullopt;
    }
    std::istringstream in(*text);
    zorvani::replay::ScriptCheck check = zorvani::replay::checkScript(in);
    if (!check.error.empty()) {
        std::fprintf(stderr, "zorvani: %s: line %ld: %s\n", name.c_str(), check.badLine,
                     check.error.c_str());
        return std::nullopt;
    }
    return text;
}

int play() {
    zorvani::Game game;
    zorvani::GameWindow window(game);
    window.setRecorder(recorder.get());
    zorvani::closeOnTerminationSignals(window);
    zorvani::closeWhenDestroyed(window);
    window.showMaximized();
    int status = QApplication::exec();
    // The game went on when the file failed; its status says that the recording is incomplete.
    return recorder && !recorder->failure().empty() ? 1 : status;
}

int watch(std::string recording, const QString& path) {
    zorvani::replay::Replay player;
    zorvani::WatchWindow window(player, std::move(recording), path);
    zorvani::closeOnTerminationSignals(window);
    zorvani::closeWhenDestroyed(window);
    window.showMaximized();
    return QApplication::exec();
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
QtMessageHandler printMessage = nullptr;

void holdPlatformMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        platformMessages << message;
        return;
    }
    const QString reason =
        platformMessages.isEmpty() ? QStringLiteral("no display") : platformMessages.first();
    std::fprintf(stderr, "zorvani: cannot open the window: %s\n", qPrintable(reason.trimmed()));
    recorder.reset();
    std::_Exit(EXIT_FAILURE);
}

void releasePlatformMessages() {
    qInstallMessageHandler(printMessage);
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
    // The files are checked before the window opens, and without a display.
    if (parser.isSet(RecordOption) &&
        !(recorder = createRecording(zorvani::valueBytes(parser, RecordOption, argc, argv)))) {
        return 2;
    }
    std::optional<std::string> recording;
    if (parser.isSet(WatchOption) && !(recording = readRecording(parser.value(WatchOption)))) {
        return 2;
    }
    preferLightweightPlatform();
    // Qt reads no options of its own (-reverse, -style, -platform ...) from the command line, not
    // even as the value of one of the game's; its environment variables still apply.
    int qtArgc = 1;
    printMessage = qInstallMessageHandler(holdPlatformMessage);
    QApplication app(qtArgc, argv);
    releasePlatformMessages();
    QApplication::setWindowIcon(zorvani::gameIcon());
    if (recording) {
        return watch(std::move(*recording), parser.value(WatchOption));
    }
    return play();
}
