// SPDX-License-Identifier: MIT
#include "tests/harness/x_session.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace zorvani::e2e {
namespace {

// Starts a private X server, an optional window manager and the game as child processes, then
// drives and observes them by running command-line clients and parsing what they print. XSession
// sets up in a fixed order, server, first synthetic key, window manager, and a step that fails
// ends the chain with its reason in failure_. GameProcess keeps a reference to the session and
// runs its clients through it, so the session must outlive the game; it finds its window id first,
// because later queries name the window by it. RandomPlayer sits on top: it sends keys in batches
// and reads the playfield's pixels to notice a lost game.
std::optional<long long> field(const QString& text, const QString& name) {
    // The name is escaped to match literally, with case, and the first hit in the text counts:
    // "Width" takes 801 from "Width: 801" and passes over a "Border width: 0" line.
    QRegularExpression pattern(QRegularExpression::escape(name) + QStringLiteral(":\\s*(-?\\d+)"));
    QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toLongLong();
}

}  // namespace

// The condition is tested before the clock, so it gets one look even with a timeout of zero. A
// look is never interrupted: one that runs a slow client can stretch the wait past the timeout.
bool pollUntil(Millis timeout, const std::function<bool()>& ready) {
    QDeadlineTimer deadline(timeout.count());
    while (!ready()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(PollPause.count()));
    }
    return true;
}

// The child is only prepared here; the caller sets its output channels and starts it.
std::unique_ptr<QProcess> makeChild(const QProcessEnvironment& environment) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // This runs in the child between fork and exec, and the setting survives the exec. Linux ties
    // the signal to the thread that started the child, so that thread has to live as long as the
    // child is needed.
    process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    return process;
}

// Null and already ended children are accepted, so destructors can call this after a start that
// failed halfway. It blocks for up to six seconds, three after each signal.
void endChild(QProcess* process) {
    if (!process || process->state() == QProcess::NotRunning) {
        return;
    }
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        // The second wait collects the killed process, so that the QProcess is not destroyed while
        // its child still counts as running.
        process->waitForFinished(3000);
    }
}

std::optional<QImage> clientPart(const std::optional<QRect>& client,
                                 const std::optional<QImage>& screen) {
    if (!client || !screen) {
        return std::nullopt;
    }
    // A window may hang over the screen's edge; the cut keeps only pixels that exist. A client
    // area 801 wide at x = 1900 on a screen 1920 wide gives an image 20 wide.
    return screen->copy(client->intersected(screen->rect()));
}

std::optional<int> exitCodeWithin(QProcess& process, Millis timeout) {
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first; otherwise an early exit would look like a timeout.
    if (process.state() != QProcess::NotRunning &&
        !process.waitForFinished(static_cast<int>(timeout.count()))) {
        return std::nullopt;
    }
    // A process ended by a signal has no meaningful exit code, so a crash gives the same empty
    // result as a timeout.
    if (process.exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    return process.exitCode();
}

bool isRunning(QProcess& process) {
    // QProcess notices an exit only while it handles events. The wait of zero milliseconds makes
    // it look now, as state() alone could still say running in a test without an event loop.
    return process.state() != QProcess::NotRunning && !process.waitForFinished(0);
}

std::optional<QByteArray> runToEnd(const QProcessEnvironment& environment, const QString& program,
                                   const QStringList& arguments, Millis timeout,
                                   QProcess::ProcessChannelMode channels) {
    auto process = makeChild(environment);
    process->setProcessChannelMode(channels);
    process->start(program, arguments);
    // False here covers both a timeout and a program that could not be started; in the second case
    // endChild finds nothing to end. While waiting, QProcess keeps reading the output, so a long
    // one does not block the child on a full pipe.
    if (!process->waitForFinished(static_cast<int>(timeout.count()))) {
        endChild(process.get());
        return std::nullopt;
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        return std::nullopt;
    }
    return process->readAllStandardOutput();
}

namespace {

// The first number of /proc/PID/task/TID/schedstat is the nanoseconds the thread has run.
std::optional<double> runSeconds(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Each thread has a folder of its own under task; an empty list means that the process is gone
    // or cannot be read.
    if (threads.isEmpty()) {
        return std::nullopt;
    }
    double nanoseconds = 0;
    for (const QString& thread : threads) {
        QFile schedstat(tasks.filePath(thread + QStringLiteral("/schedstat")));
        if (!schedstat.open(QIODevice::ReadOnly)) {
            // One unreadable thread, for instance one that ended after the listing, voids the
            // whole sum rather than giving a count that is too low.
            return std::nullopt;
        }
        // A line "1500000000 2000 37" adds 1.5 seconds' worth.
        nanoseconds += schedstat.readAll().split(' ').value(0).toDouble();
    }
    return nanoseconds / 1e9;
}

}  // namespace

std::optional<double> cpuSeconds(qint64 pid) {
    if (std::optional<double> seconds = runSeconds(pid)) {
        return seconds;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The command name in parentheses may hold blanks; the fields after it are plain numbers,
    // utime and stime the 12th and 13th of them.
    QByteArray text = stat.readAll();
    // The search runs from the end because the name may itself hold a parenthesis; + 2 skips it
    // and the blank. In "42 (a b) S 1 ..." fields[0] is then "S", the third field of the whole
    // line, which puts utime at index 11 and stime at 12.
    QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return std::nullopt;
    }
    double ticks = fields[11].toDouble() + fields[12].toDouble();
    // With 100 ticks per second, 250 ticks are 2.5 seconds.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<long> statusKiB(qint64 pid, const QString& name) {
    // The kernel writes these lines as "VmRSS:   1234 kB"; the number is taken and the unit left
    // behind.
    return procField(QStringLiteral("/proc/%1/status").arg(pid), name);
}

// Empty when the file cannot be opened, as after the process has ended, and also when it has no
// such line.
std::optional<long long> procField(const QString& path, const QString& name) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return field(QString::fromLatin1(file.readAll()), name);
}

XSession::XSession(QSize screen, bool windowManager)
    : runtimeDir_(QDir::tempPath() + QStringLiteral("/zorvani-runtime-XXXXXX")),
      dataHome_(QDir::tempPath() + QStringLiteral("/zorvani-data-XXXXXX")) {
    if (!runtimeDir_.isValid() || !dataHome_.isValid()) {
        failure_ = "cannot create a runtime or data directory";
        return;
    }
    // The order matters: the key needs a running server, and it must be sent before openbox takes
    // its bindings. Without a window manager openbox_ stays null, which is what windowManaged()
    // reports.
    if (startServer(screen) && takeKeyboardForSyntheticKeys() && windowManager) {
        startWindowManager();
    }
}

XSession::~XSession() {
    // The window manager goes first, while its display still exists. The temporary folders are
    // removed after this body, once both processes have been ended.
    endChild(openbox_.get());
    endChild(xvfb_.get());
}

bool XSession::startServer(QSize screen) {
    // The server gets the plain system environment, since the session's own names a display that
    // is not known yet.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    xvfb_ = makeChild(environment);
    // Standard output stays with the harness, which reads the display number from it; only the
    // error output is passed on.
    xvfb_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -displayfd the server picks a free display and writes its number once it accepts
    // clients. With -noreset it keeps its devices' state when its last client leaves, as the
    // one that sends the first key does before the window manager starts.
    xvfb_->start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QByteArray number;
    bool started = pollUntil(StartTimeout, [&] {
        xvfb_->waitForReadyRead(static_cast<int>(PollPause.count()));
        // The number may arrive in pieces, so they are gathered until the newline shows that it is
        // complete. A server that exits ends the wait at once instead of using up the 20 seconds.
        number += xvfb_->readAllStandardOutput();
        return number.contains('\n') || xvfb_->state() == QProcess::NotRunning;
    });
    // The poll also succeeds when the server has exited, so the newline is checked again: "99" and
    // a newline become display ":99", an exit without a number is a failure.
    if (!started || !number.contains('\n')) {
        failure_ = "Xvfb did not start";
        return false;
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}

bool XSession::takeKeyboardForSyntheticKeys() {
    // The first key that xdotool sends on a fresh server switches the keyboard to the server's
    // device for synthetic input, and every client is told that the keyboard's map changed.
    // openbox then lets go of all its key bindings and takes them anew; a key that arrives
    // meanwhile goes to the focused window instead, so that a test's Alt+F4 would reach the
    // game as a plain key and nothing would close the window. One key before openbox starts
    // makes the switch while nobody holds a binding (the server keeps it: see -noreset).
    if (!run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift")})) {
        failure_ = "xdotool cannot send keys to the display";
        return false;
    }
    return true;
}

bool XSession::startWindowManager() {
    // environment() carries DISPLAY, so startServer must have set display_ before this.
    openbox_ = makeChild(environment());
    openbox_->setProcessChannelMode(QProcess::ForwardedChannels);
    openbox_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // A window manager announces itself on the root window once it manages windows.
    bool managing = pollUntil(StartTimeout, [&] {
        auto out = run(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        // xprop can end with status 0 although the property is missing, so its text decides, not
        // its success.
        return out && out->contains("window id");
    });
    if (!managing) {
        failure_ = "openbox did not start";
    }
    return managing;
}

QProcessEnvironment sessionEnvironment(const QString& runtimeDir, const QString& dataHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome + QStringLiteral("/config"));
    // A platform forced by the user's shell would override the session's display; without it Qt
    // chooses from the display variables.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

QProcessEnvironment XSession::environment() const {
    QProcessEnvironment environment = sessionEnvironment(runtimeDir_.path(), dataHome_.path());
    environment.insert(QStringLiteral("DISPLAY"), display_);
    // Left in place, this could lead a program to the user's own Wayland desktop instead of the
    // private display.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

std::optional<QByteArray> XSession::run(const QString& program, const QStringList& arguments,
                                        Millis timeout) const {
    return runToEnd(environment(), program, arguments, timeout);
}

std::optional<QImage> XSession::screenshot() const {
    auto ppm = run(QStringLiteral("import"),
                   {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-depth"),
                    QStringLiteral("8"), QStringLiteral("ppm:-")});
    if (!ppm) {
        return std::nullopt;
    }
    // The format is named, so the bytes are read as PPM or rejected; output that does not parse
    // counts as no screenshot.
    QImage image = QImage::fromData(*ppm, "PPM");
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

GameProcess::GameProcess(const XSession& session, const QString& binary,
                         const QStringList& arguments, QProcess::ProcessChannelMode channels)
    : session_(session) {
    game_ = makeChild(session.environment());
    game_->setProcessChannelMode(channels);
    game_->start(binary, arguments);
    if (!game_->waitForStarted(static_cast<int>(StartTimeout.count()))) {
        failure_ = "the game did not start";
        return;
    }
    // waitForStarted only tells that the process was launched. The window id comes first because
    // the later steps use it, and focus comes last and only with a window manager, which xdotool's
    // windowactivate relies on.
    if (findWindow() && waitForPaintedPlayfield() && session.windowManaged()) {
        takeFocus();
    }
}

QByteArray GameProcess::standardError() const {
    return game_->readAllStandardError();
}

GameProcess::~GameProcess() {
    endChild(game_.get());
}

bool GameProcess::findWindow() {
    const QString pid = QString::number(game_->processId());
    bool found = pollUntil(StartTimeout, [&] {
        auto out = session_.run(QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--pid"), pid});
        // A search that fails or finds nothing means that the window is not there yet, so polling
        // goes on.
        if (!out) {
            return false;
        }
        // xdotool prints one id per line; the first is kept if the process has several visible
        // windows.
        window_ = QString::fromLatin1(out->trimmed()).section(QLatin1Char('\n'), 0, 0);
        return !window_.isEmpty();
    });
    if (!found) {
        failure_ = "the game's window did not appear";
    }
    return found;
}

bool GameProcess::waitForPaintedPlayfield() {
    bool painted = pollUntil(StartTimeout, [&] {
        auto pixels = playfield();
        // One pixel that is not black within the 801 x 608 rectangle is enough. A playfield that
        // cannot be read yet counts as unpainted and is looked at again.
        return pixels && pixels->share(QRect(0, 0, 801, 608), isBlack) < 1.0;
    });
    if (!painted) {
        failure_ = "the game's window was never painted";
    }
    return painted;
}

bool GameProcess::takeFocus() {
    // The result is ignored on purpose: whether the focus arrived is decided below, by comparing
    // the focused window's id with ours, both as xdotool prints them.
    session_.run(QStringLiteral("xdotool"),
                 {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
    bool focused = pollUntil(StartTimeout, [&] {
        auto out = session_.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
        return out && QString::fromLatin1(out->trimmed()) == window_;
    });
    if (!focused) {
        failure_ = "the game's window did not get the keyboard focus";
    }
    return focused;
}

QString GameProcess::title() const {
    auto out = session_.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window_});
    // An empty string stands for an empty title as well as for a query that failed.
    return out ? QString::fromUtf8(out->trimmed()) : QString();
}

QString GameProcess::property(const QString& name) const {
    auto out = session_.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window_, name});
    return out ? QString::fromLatin1(out->trimmed()) : QString();
}

QString GameProcess::windowState() const {
    return property(QStringLiteral("_NET_WM_STATE"));
}

std::vector<QImage> GameProcess::icons() const {
    // As 32-bit numbers: width, height and width x height ARGB pixels, for each icon in turn.
    auto out = session_.run(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), window_, QStringLiteral("-notype"), QStringLiteral("-f"),
         QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c"), QStringLiteral("_NET_WM_ICON")});
    std::vector<QImage> icons;
    // Without an equals sign there is no value to read, as when the window has no such property.
    if (!out || !out->contains('=')) {
        return icons;
    }
    const QList<QByteArray> numbers = out->mid(out->indexOf('=') + 1).split(',');
    qsizetype next = 0;
    auto take = [&] { return next < numbers.size() ? numbers[next++].trimmed().toUInt() : 0u; };
    // For "2, 1, 4278190080, 4294967295" the loop reads width 2 and height 1, then an opaque black
    // and an opaque white pixel, and ends with next at 4. At least two numbers must be left for
    // another icon's size.
    while (next + 2 <= numbers.size()) {
        const int width = static_cast<int>(take());
        const int height = static_cast<int>(take());
        // A zero size or one that promises more pixels than remain ends the reading, and the icons
        // completed so far are kept. The product is taken in qsizetype because two large int
        // values could overflow.
        if (width <= 0 || height <= 0 || next + qsizetype(width) * height > numbers.size()) {
            break;
        }
        QImage icon(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                icon.setPixel(x, y, take());
            }
        }
        icons.push_back(icon);
    }
    return icons;
}

std::optional<QRect> GameProcess::clientArea() const {
    auto out = session_.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window_});
    if (!out) {
        return std::nullopt;
    }
    QString text = QString::fromLatin1(*out);
    // These positions are relative to the root window, the same origin as the screenshot's, so the
    // area can be cut from it directly.
    auto x = field(text, QStringLiteral("Absolute upper-left X"));
    auto y = field(text, QStringLiteral("Absolute upper-left Y"));
    auto width = field(text, QStringLiteral("Width"));
    auto height = field(text, QStringLiteral("Height"));
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    return QRect(*x, *y, *width, *height);
}

std::optional<QImage> GameProcess::clientImage() const {
    // Position and picture come from two separate client runs, so the window has to stay in place
    // between them.
    return clientPart(clientArea(), session_.screenshot());
}

std::optional<PlayfieldPixels> GameProcess::playfield() const {
    return readPlayfield(clientImage());
}

bool GameProcess::press(const QStringList& keys, Millis between) const {
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"),
                          QString::number(between.count())};
    arguments += keys;
    // The time limit grows with the pauses that xdotool itself makes: 20 keys at 20 ms get 30.4
    // seconds.
    return session_.run(QStringLiteral("xdotool"), arguments, Millis(30000) + between * keys.size())
        .has_value();
}

bool GameProcess::hold(const QString& key, Millis duration) const {
    bool down =
        session_.run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), key}).has_value();
    QThread::msleep(static_cast<unsigned long>(duration.count()));
    // The key is released even if pressing it reported failure, so that it cannot stay down for
    // later input. The real hold is somewhat longer than the duration, by the time the clients
    // take to run.
    bool up = session_.run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), key}).has_value();
    return down && up;
}

bool GameProcess::click(QPoint clientPosition, int count) const {
    auto client = clientArea();
    if (!client) {
        return false;
    }
    // With the client area at (560, 236), position (100, -10) becomes screen point (660, 226),
    // above the area.
    QPoint at = client->topLeft() + clientPosition;
    // The server takes the motion before the click; --sync would wait forever for a pointer that
    // already stands there.
    return session_
        .run(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
              QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count),
              QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("1")})
        .has_value();
}

bool GameProcess::closeByWindowManager() const {
    // openbox closes the active window on Alt+F4 by asking it to close, as its title bar's X does.
    return press({QStringLiteral("alt+F4")});
}

bool GameProcess::destroyWindow() const {
    return session_.run(QStringLiteral("xdotool"), {QStringLiteral("windowclose"), window_})
        .has_value();
}

qint64 GameProcess::pid() const {
    // QProcess gives 0 once the process has ended, so figures from /proc must be read while it
    // runs.
    return game_->processId();
}

bool GameProcess::running() const {
    return isRunning(*game_);
}

std::optional<int> GameProcess::waitForExit(Millis timeout) const {
    return exitCodeWithin(*game_, timeout);
}

std::optional<long> GameProcess::residentKiB() const {
    return statusKiB(pid(), QStringLiteral("VmRSS"));
}

RandomPlayer::RandomPlayer(const GameProcess& game) : game_(game) {
    // The order of this list is part of the repeatable sequence: the seeded generator picks
    // indexes, so moving or adding a key changes every run. Five named keys and 26 letters make
    // 31.
    keys_ << QStringLiteral("Left") << QStringLiteral("Right") << QStringLiteral("Up")
          << QStringLiteral("Down") << QStringLiteral("space");
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        keys_ << QString(QLatin1Char(letter));
    }
}

bool RandomPlayer::playRound() {
    // Both bounds are included, hence the - 1: 31 keys give indexes 0 to 30.
    std::uniform_int_distribution<qsizetype> pick(0, keys_.size() - 1);
    QStringList batch;
    for (int i = 0; i < 20; ++i) {
        batch << keys_[pick(random_)];
    }
    if (!game_.press(batch, Millis(20))) {
        return false;
    }
    // Keys count once xdotool has sent the whole batch, including those that arrived after the
    // game was lost, since the loss is looked for only afterwards.
    keysPressed_ += batch.size();
    auto pixels = game_.playfield();
    // An unreadable playfield does not fail the round; a loss it hides can still be seen after the
    // next batch.
    if (pixels && pixels->gameOverFrameShown()) {
        ++restarts_;
        return game_.click(restartButtonCentre());
    }
    return true;
}

}  // namespace zorvani::e2e
