// SPDX-License-Identifier: MIT
// Zorvani: the game opens its one window maximized and runs until it is closed or quit.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "game/game.h"
#include "replay/reader.h"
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

// Until the watch window opens, a signal to end the program ends it at once, with the status
// that closing the window gives: reading a recording may wait for ever (a FIFO never written).
void endOnTerminationSignalsWhileReading() {
    struct sigaction action {};
    action.sa_handler = [](int) { ::_exit(0); };
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

// A file of our own for input that cannot be read twice (a pipe, a FIFO): it holds the recording
// as it is checked, for the window to play, and no name, so that it goes with the program.
int keptCopy(std::string& error) {
    const char* dir = std::getenv("TMPDIR");
    int fd = ::open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
    }
    return fd;
}

// The recording for --watch, checked as zorvani-replay plays it, a block at a time; its file
// descriptor at its start, or nothing after a message naming the bad line as zorvani-replay
// names it. A later version's recording plays as far as this one reads it.
std::optional<int> openRecording(const std::string& name) {
    const std::string shown = zorvani::replay::quoted(name);
    std::string error;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
    }
    int copy = -1;
    if (fd >= 0 && ::lseek(fd, 0, SEEK_CUR) < 0 && (copy = keptCopy(error)) < 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        std::fprintf(stderr, "zorvani: cannot read the recording %s: %s\n", shown.c_str(),
                     error.c_str());
        return std::nullopt;
    }
    const zorvani::replay::ScriptCheck check = zorvani::replay::checkScript(fd, copy);
    const bool newer = zorvani::replay::isNewerThanThisGame(check.recordedBy);
    if (newer) {
        std::fprintf(stderr, "zorvani: %s was %s\n", shown.c_str(),
                     zorvani::replay::newerVersionNote(check.recordedBy).c_str());
    }
    if (check.readError != 0) {
        std::fprintf(stderr, "zorvani: cannot read the recording %s: %s\n", shown.c_str(),
                     std::strerror(check.readError));
    } else if (check.badLine != 0 && !newer) {
        std::fprintf(stderr, "zorvani: %s: line %ld: %s\n", shown.c_str(), check.badLine,
                     check.error.c_str());
    }
    if (copy >= 0) {
        ::close(fd);
        fd = copy;
    }
    if (check.readError != 0 || (check.badLine != 0 && !newer) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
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

int watch(int recording, const QString& path) {
    zorvani::replay::Replay player;
    zorvani::WatchWindow window(player, recording, path);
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
        !(recorder = createRecording(zorvani::optionBytes(parser, RecordOption, argc, argv)))) {
        return 2;
    }
    std::optional<int> recording;
    if (parser.isSet(WatchOption)) {
        endOnTerminationSignalsWhileReading();
        if (!(recording = openRecording(zorvani::optionBytes(parser, WatchOption, argc, argv)))) {
            return 2;
        }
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
        return watch(*recording, parser.value(WatchOption));
    }
    return play();
}
