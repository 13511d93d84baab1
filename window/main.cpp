// SPDX-License-Identifier: MIT
// Zorvani: the game opens its one window maximized and runs until it is closed or quit.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QFile>
#include <QMessageBox>
#include <QShortcut>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "game/game.h"
#include "keep/best_games.h"
#include "keep/folder.h"
#include "keep/kept_run.h"
#include "keep/recorder.h"
#include "replay/reader.h"
#include "window/best_games_notes.h"
#include "window/command_line.h"
#include "window/first_frame.h"
#include "window/gamepad.h"
#include "window/icon.h"
#include "window/settings.h"
#include "window/signals.h"
#include "window/sound.h"
#include "window/watch.h"
#include "window/window.h"

namespace {

const QCommandLineOption RecordOption(QStringLiteral("record"),
                                      QStringLiteral("Keep the game in FILE as it is played; "
                                                     "a pipe or a FIFO as it plays, never "
                                                     "holding it up."),
                                      QStringLiteral("FILE"));
const QCommandLineOption WatchOption(
    QStringLiteral("watch"), QStringLiteral("Play the game recorded in FILE again, at its pace."),
    QStringLiteral("FILE"));
const QCommandLineOption ScoresOption(
    QStringLiteral("scores"), QStringLiteral("Print the table of your best games and exit."));
const QCommandLineOption WatchBestOption(
    QStringLiteral("watch-best"),
    QStringLiteral("Play game N of the table of your best games again, at its pace."),
    QStringLiteral("N"));
const QCommandLineOption NoKeepOption(
    QStringLiteral("no-keep"),
    QStringLiteral("Keep no best games and no settings: read and write no file, and show no "
                   "best game."));
const QCommandLineOption ZoomOption(
    QStringLiteral("zoom"),
    QStringLiteral("Show the scene ZOOM times its designed size (0.25 to 8), or 'fit' for as "
                   "large as the window allows, for this run."),
    QStringLiteral("ZOOM"));
const QCommandLineOption MuteOption(
    QStringLiteral("mute"),
    QStringLiteral("Start with the sound off, without a word to the sound server; M turns it on."));
const QCommandLineOption NoPadOption(QStringLiteral("no-pad"),
                                     QStringLiteral("Take no notice of gamepads."));

const zorvani::ProgramText Program{
    QStringLiteral("zorvani"),
    QStringLiteral(
        "A single-window arcade shooter. Left and Right step the ship, Up launches "
        "a missile.\nP or Pause pauses the game, and the same key goes on. The game "
        "runs on when\nits window loses the focus or is minimized: press P first. A "
        "window too small\nfor the ship and the prize money says how large it must be.\n"
        "The right bar shows the keys, your best game's prize money and, after a "
        "loss,\nwhere that game stands among your ten best. A game that won no prize "
        "money\nis not kept. Started without a terminal, a game that cannot be watched says why\n"
        "in a message window too.\nThe game has sound through the desktop's sound server; M "
        "turns it off and on again.\nA gamepad plays as the keys do: the d-pad or the left stick "
        "steps the ship, the\nsouth button (A, Cross) launches a missile, Start pauses.\n"
        "Ctrl+plus and Ctrl+minus zoom the scene, Ctrl+0 shows it as designed, Ctrl+F fits it\n"
        "to the window. F11 toggles full screen. The zoom and the sound chosen are kept for\n"
        "the next run.\nIt runs natively on Wayland and on X.")};

// The game's command line. Returns the exit status when the program ends on it.
std::optional<int> readGameCommandLine(QCommandLineParser& parser, int argc, char* argv[]) {
    parser.addOptions({RecordOption, WatchOption, WatchBestOption, ScoresOption, NoKeepOption,
                       ZoomOption, MuteOption, NoPadOption});
    std::optional<int> status = zorvani::readCommandLine(parser, Program, argc, argv);
    if (status) {
        return status;
    }
    if (parser.isSet(ZoomOption) && !zorvani::parseZoom(parser.value(ZoomOption))) {
        const std::string zoom = zorvani::optionBytes(parser, ZoomOption, argc, argv);
        return zorvani::refuseCommandLine(
            Program, QStringLiteral("--zoom takes a factor from 0.25 to 8 or \"fit\", not %1")
                         .arg(QString::fromStdString(zorvani::replay::quoted(zoom))));
    }
    // One thing at a time: play (and record it), watch a recording, watch a best game, or list
    // them; --no-keep is for play only.
    QStringList given;
    for (const QCommandLineOption* option :
         {&RecordOption, &WatchOption, &WatchBestOption, &ScoresOption}) {
        if (parser.isSet(*option)) {
            given << option->names().first();
        }
    }
    if (given.size() < 2 && parser.isSet(NoKeepOption) &&
        (parser.isSet(WatchBestOption) || parser.isSet(ScoresOption))) {
        given.prepend(NoKeepOption.names().first());
    }
    if (given.size() >= 2) {
        return zorvani::refuseCommandLine(
            Program, QStringLiteral("--%1 and --%2 do not go together").arg(given[0], given[1]));
    }
    return std::nullopt;
}

// What refused --watch or --watch-best, line by line, for the message window.
QStringList refusals;

// A line about a recording to watch: on standard error, and kept for the message window.
void tellOfWatching(const std::string& message) {
    std::fprintf(stderr, "zorvani: %s\n", message.c_str());
    refusals << QString::fromStdString(message);
}

// The recording of --record, at namespace scope so that a window that cannot open still takes
// its new file away, leaving the old one as it was.
std::unique_ptr<zorvani::Recorder> recorder;

// The real path of `path`, its last part taken as it is when it does not exist; empty when even
// its folder does not.
std::string resolvedPath(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string resolved(real);
        std::free(real);
        return resolved;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) {
        return {};
    }
    std::string resolved = std::string(real) + '/' + path.substr(slash + 1);
    std::free(real);
    return resolved;
}

// Whether `path`, through links too, names a file in the folder of the best games: a recording
// there would spoil the store's own.
bool isInStore(const std::string& path) {
    const std::string store = resolvedPath(zorvani::BestGames::defaultFolder());
    const std::string resolved = resolvedPath(path);
    return !store.empty() && !resolved.empty() && resolved.starts_with(store + '/');
}

// The recording for --record, prepared with its header; nothing after a message when it cannot be.
std::unique_ptr<zorvani::Recorder> createRecording(const std::string& path) {
    if (isInStore(path)) {
        std::fprintf(stderr,
                     "zorvani: cannot record into %s: it is in the folder of the best games\n",
                     zorvani::replay::quotedPath(path).c_str());
        return nullptr;
    }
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
// names it. A later version's recording plays as far as this one reads it. A file of the store
// of best games is read only when it is a regular file.
std::optional<int> openRecording(const std::string& name, bool ofTheStore = false) {
    const std::string shown = zorvani::replay::quotedPath(name);
    std::string error;
    int fd =
        ofTheStore ? zorvani::openRegular(name, error) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && !ofTheStore) {
        error = std::strerror(errno);
    }
    int copy = -1;
    if (fd >= 0 && ::lseek(fd, 0, SEEK_CUR) < 0 && (copy = keptCopy(error)) < 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        tellOfWatching("cannot read the recording " + shown + ": " + error);
        return std::nullopt;
    }
    const zorvani::replay::ScriptCheck check = zorvani::replay::checkScript(fd, copy);
    const bool newer = zorvani::replay::isNewerThanThisGame(check.recordedBy);
    if (newer) {
        tellOfWatching(shown + " was " + zorvani::replay::newerVersionNote(check.recordedBy));
    }
    if (check.readError != 0) {
        tellOfWatching("cannot read the recording " + shown + ": " +
                       std::strerror(check.readError));
    } else if (check.badLine != 0 && !newer) {
        tellOfWatching(shown + ": line " + std::to_string(check.badLine) + ": " + check.error);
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

// --scores: the table, without a window; a run cut short counts first.
int printScores() {
    zorvani::BestGames store(zorvani::BestGames::defaultFolder());
    store.takeOverCutRuns();
    const std::string text = zorvani::scoresText(store, store.games());
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zorvani: cannot write to standard output\n");
        return 1;
    }
    return 0;
}

// The recording of game `rank` of the table for --watch-best, checked as --watch checks a
// recording, and the line where that game begins in it; nothing after a message.
std::optional<int> openBestGame(const std::string& rank, QString& path, long& firstShown) {
    bool number = false;
    const int place = QString::fromStdString(rank).toInt(&number);
    if (!number || place < 1 || place > static_cast<int>(zorvani::BestGames::Size)) {
        const QString mistake =
            QStringLiteral("--watch-best takes a place in the table, 1 to 10, not %1")
                .arg(QString::fromStdString(zorvani::replay::quoted(rank)));
        zorvani::refuseCommandLine(Program, mistake);
        refusals << mistake;
        return std::nullopt;
    }
    zorvani::BestGames store(zorvani::BestGames::defaultFolder());
    store.takeOverCutRuns();
    const std::vector<zorvani::KeptGame> games = store.games();
    if (static_cast<std::size_t>(place) > games.size()) {
        tellOfWatching("there is no best game " + std::to_string(place) + ": " +
                       (games.empty() ? "no games kept yet"
                                      : "the table holds " + std::to_string(games.size())));
        return std::nullopt;
    }
    const zorvani::KeptGame& game = games[static_cast<std::size_t>(place) - 1];
    const std::string name = store.recordingPath(game);
    path = QFile::decodeName(name.c_str());
    std::optional<int> recording = openRecording(name, true);
    if (!recording) {
        return std::nullopt;
    }
    std::optional<long> begins = zorvani::gameBeginsAt(*recording, game.game);
    if (!begins || ::lseek(*recording, 0, SEEK_SET) != 0) {
        tellOfWatching(zorvani::replay::quotedPath(name) + ": no line marks where game " +
                       std::to_string(game.game) + " begins");
        ::close(*recording);
        return std::nullopt;
    }
    firstShown = *begins;
    return recording;
}

// The zoom of the window: --zoom for this run, else the one kept from the last, else 1x. Each
// zoom the player chooses with the keys is kept, unless --no-keep.
void zoomAsChosen(zorvani::PlayfieldView& window, const QCommandLineParser& parser,
                  zorvani::KeptSettings* settings) {
    std::optional<zorvani::Zoom> zoom;
    if (parser.isSet(ZoomOption)) {
        zoom = zorvani::parseZoom(parser.value(ZoomOption));
    } else if (settings) {
        if (std::optional<QString> kept = settings->text(zorvani::KeptSettings::ZoomKey)) {
            zoom = zorvani::parseZoom(*kept);
        }
    }
    if (zoom) {
        window.setZoom(*zoom);
    }
    if (settings) {
        window.setZoomChosen([settings](const zorvani::Zoom& chosen) {
            settings->setText(zorvani::KeptSettings::ZoomKey, zorvani::zoomText(chosen));
        });
    }
}

// What the player chose of the sound and the pad.
struct Devices {
    bool muted = false;
    bool pad = true;
    zorvani::KeptSettings* settings = nullptr;  // where each M's choice is kept; none for no file
};

// Muted with --mute, else as the last run left the sound.
Devices devicesAsChosen(const QCommandLineParser& parser, zorvani::KeptSettings* settings) {
    bool muted = parser.isSet(MuteOption);
    if (!muted && settings) {
        muted = settings->flag(zorvani::KeptSettings::MutedKey).value_or(false);
    }
    return Devices{muted, !parser.isSet(NoPadOption), settings};
}

// The sound and the pad, which start once the window has shown, so that neither delays it.
class SoundAndPad {
public:
    SoundAndPad(zorvani::PlayfieldView& window, const zorvani::Game& game, Devices devices)
        : sound_(game, devices.muted) {
        if (devices.pad) {
            pad_.emplace(window);
        }
        window.setMuteKey(
            [this, settings = devices.settings] {
                const bool muted = sound_.toggleMute();
                if (settings) {
                    settings->setFlag(zorvani::KeptSettings::MutedKey, muted);
                }
                return muted;
            },
            sound_.muted());
        zorvani::afterFirstFrame(window, [this] {
            sound_.start();
            if (pad_) {
                pad_->start();
            }
        });
    }

    zorvani::Sound& sound() { return sound_; }

private:
    zorvani::Sound sound_;
    std::optional<zorvani::Gamepad> pad_;
};

// Starts the window manager mapping `window`, then does meanwhile what its first frame does not
// need: the window's icon reaches it a little later.
void showWhileTheWindowMaps(QWidget& window) {
    window.showMaximized();
    QApplication::setWindowIcon(zorvani::gameIcon());
}

int play(zorvani::BestGames* store, const QCommandLineParser& parser,
         zorvani::KeptSettings* settings) {
    std::unique_ptr<zorvani::KeptRun> run;
    zorvani::Game game;
    zorvani::GameWindow window(game);
    zoomAsChosen(window, parser, settings);
    // For measuring the screen's pace against the wake at every tick; the game plays the same.
    if (!qEnvironmentVariableIsEmpty("ZORVANI_WAKE_EACH_TICK")) {
        window.setWakePace(zorvani::WakePace::EachTick);
    }
    SoundAndPad soundAndPad(window, game, devicesAsChosen(parser, settings));
    zorvani::closeOnTerminationSignals(window);
    zorvani::closeWhenDestroyed(window);
    showWhileTheWindowMaps(window);
    // The store starts its run while the window maps too, before any event can come.
    if (store) {
        run = zorvani::KeptRun::start(*store);
    }
    // Told in this order: the --record recording, then the store's run, then the bar's notes
    // of the store, which read where a lost game stands once the run has entered it, then the
    // sound.
    std::unique_ptr<zorvani::BestGamesNotes> notes;
    if (run) {
        notes = std::make_unique<zorvani::BestGamesNotes>(window, *run);
    }
    window.addListener(recorder.get());
    window.addListener(run.get());
    window.addListener(notes.get());
    window.addListener(&soundAndPad.sound());
    int status = QApplication::exec();
    if (run) {
        run->end(game);
    }
    if (recorder) {
        recorder->finish();
    }
    // The game went on when the file failed; its status says that the recording is incomplete.
    return recorder && !recorder->failure().empty() ? 1 : status;
}

int watch(int recording, const QString& path, long firstShown, const QCommandLineParser& parser,
          zorvani::KeptSettings* settings) {
    zorvani::replay::Replay player;
    zorvani::WatchWindow window(player, recording, path, firstShown);
    zoomAsChosen(window, parser, settings);
    SoundAndPad soundAndPad(window, player.game(), devicesAsChosen(parser, settings));
    window.setAfterStep([&sound = soundAndPad.sound()](const zorvani::Game& game, bool handled) {
        handled ? sound.handled(game) : sound.seen(game);
    });
    zorvani::closeOnTerminationSignals(window);
    zorvani::closeWhenDestroyed(window);
    showWhileTheWindowMaps(window);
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

// The status of a refused --watch or --watch-best, which its message window leaves as it is: a
// window that cannot open, or a signal to end the program, ends it with the same status.
int refusedStatus = 2;

void endRefused(QtMsgType type, const QMessageLogContext&, const QString&) {
    if (type == QtFatalMsg) {
        std::_Exit(refusedStatus);
    }
}

// A refusal of --watch or --watch-best when standard error is no terminal, as from a desktop's
// menu, where nobody reads it: also shown in a small message window, until it is closed. Not on
// a platform without a screen, where nobody would see the window to close it.
int refuseWatching(int status, char* program) {
    if (refusals.isEmpty() || ::isatty(STDERR_FILENO)) {
        return status;
    }
    refusedStatus = status;
    struct sigaction action {};
    action.sa_handler = [](int) { ::_exit(refusedStatus); };
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    qInstallMessageHandler(endRefused);
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    QApplication app(qtArgc, qtArgv);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return status;
    }
    const QString text = refusals.join(u'\n');
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Zorvani"), text, QMessageBox::Close);
    box.setWindowIcon(zorvani::gameIcon());
    // Ctrl+C copies the text, for a bug report say.
    QObject::connect(new QShortcut(QKeySequence::Copy, &box), &QShortcut::activated,
                     [&text] { QGuiApplication::clipboard()->setText(text); });
    box.exec();
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    zorvani::holdClosedStandardDescriptors();
    // A recording's reader that goes, or a file-size limit, is a failed write: the game goes on.
    zorvani::failWritesInsteadOfDying();
    QCommandLineParser parser;
    if (auto status = readGameCommandLine(parser, argc, argv)) {
        return *status;
    }
    if (parser.isSet(ScoresOption)) {
        return printScores();
    }
    returnFreedMemory();
    // The files are checked before the window opens, and without a display.
    if (parser.isSet(RecordOption) &&
        !(recorder = createRecording(zorvani::optionBytes(parser, RecordOption, argc, argv)))) {
        return 2;
    }
    std::optional<int> recording;
    QString watched = parser.value(WatchOption);
    long firstShown = 0;
    if (parser.isSet(WatchOption)) {
        endOnTerminationSignalsWhileReading();
        if (!(recording = openRecording(zorvani::optionBytes(parser, WatchOption, argc, argv)))) {
            return refuseWatching(2, argv[0]);
        }
    }
    if (parser.isSet(WatchBestOption) &&
        !(recording = openBestGame(zorvani::optionBytes(parser, WatchBestOption, argc, argv),
                                   watched, firstShown))) {
        return refuseWatching(2, argv[0]);
    }
    preferLightweightPlatform();
    // Qt reads no options of its own (-reverse, -style, -platform ...) from the command line, not
    // even as the value of one of the game's; its environment variables still apply.
    int qtArgc = 1;
    printMessage = qInstallMessageHandler(holdPlatformMessage);
    QApplication app(qtArgc, argv);
    releasePlatformMessages();
    // On Wayland the window's app_id, by which the desktop finds the entry's name and icon; on X
    // the entry names the window's class instead.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.zorvani.Zorvani"));
    std::unique_ptr<zorvani::KeptSettings> settings;
    if (!parser.isSet(NoKeepOption)) {
        settings = zorvani::KeptSettings::open();
    }
    if (recording) {
        return watch(*recording, watched, firstShown, parser, settings.get());
    }
    std::unique_ptr<zorvani::BestGames> store;
    if (!parser.isSet(NoKeepOption)) {
        store = std::make_unique<zorvani::BestGames>(zorvani::BestGames::defaultFolder());
    }
    return play(store.get(), parser, settings.get());
}
