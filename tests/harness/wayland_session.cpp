// SPDX-License-Identifier: MIT
#include "tests/harness/wayland_session.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <string>

namespace zorvani::e2e {
namespace {

// The user that sway runs as when the tests run as root, and its group.
constexpr const char* Unprivileged = "65534";

// The screen, no Xwayland, and the keyboard's repeat as the X tests set it with xset. A held key
// repeats in the client, at the pace the compositor tells it.
const char* const CompositorConfig =
    "output HEADLESS-1 resolution 1920x1080\n"
    "xwayland disable\n"
    "input type:keyboard {\n"
    "    repeat_delay 250\n"
    "    repeat_rate 25\n"
    "}\n";

// The files of a folder whose names match the pattern, as absolute paths.
QStringList filesIn(const QString& folder, const QString& pattern) {
    QStringList paths;
    const QDir dir(folder);
    // Sockets count as system files in Qt, so without QDir::System the compositor's sockets would
    // not be listed.
    for (const QString& name : dir.entryList({pattern}, QDir::System | QDir::Files)) {
        paths << dir.filePath(name);
    }
    return paths;
}

// A missing or non-numeric field reads as 0, so an absent object gives an empty rectangle at the
// origin.
QRect rectOf(const QJsonObject& object) {
    return QRect(object[QStringLiteral("x")].toInt(), object[QStringLiteral("y")].toInt(),
                 object[QStringLiteral("width")].toInt(), object[QStringLiteral("height")].toInt());
}

// The first node of the tree for which `matches` holds, windows and floating windows included.
std::optional<QJsonObject> findNode(const QJsonObject& node,
                                    const std::function<bool(const QJsonObject&)>& matches) {
    // Depth first: a node is tested before its children, and tiled children before floating ones.
    // A missing child list reads as an empty array and ends that branch.
    if (matches(node)) {
        return node;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node[QLatin1StringView(children)].toArray()) {
            if (auto found = findNode(child.toObject(), matches)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// Builds the session in stages, each needing the one before: folders, configuration, sway, then
// the input helper, which connects to sway's socket. The first stage that fails sets failure_ and
// the later ones are not tried, so the message names the original cause.
WaylandSession::WaylandSession()
    : compositorDir_(QDir::tempPath() + QStringLiteral("/zorvani-sway-XXXXXX")),
      runtimeDir_(QDir::tempPath() + QStringLiteral("/zorvani-runtime-XXXXXX")),
      dataHome_(QDir::tempPath() + QStringLiteral("/zorvani-data-XXXXXX")) {
    if (!compositorDir_.isValid() || !runtimeDir_.isValid() || !dataHome_.isValid()) {
        failure_ = "cannot create a runtime or data directory";
        return;
    }
    if (prepareCompositorFolder() && startCompositor()) {
        startInput();
    }
}

WaylandSession::~WaylandSession() {
    if (input_) {
        // End of input ends the helper's command loop, so it can release its devices and
        // disconnect. It is dealt with before sway, while there is still a compositor to
        // disconnect from.
        input_->closeWriteChannel();
    }
    endChild(input_.get());
    endChild(sway_.get());
}

// The compositor's runtime folder holds its sockets and its configuration; under root it belongs
// to the user that sway runs as, for whom it is the home folder as well.
bool WaylandSession::prepareCompositorFolder() {
    QFile config(compositorDir_.filePath(QStringLiteral("config")));
    // The write is buffered, so a full disk may show up only at the flush; sway must not start on
    // a cut-off configuration.
    if (!config.open(QIODevice::WriteOnly) || config.write(CompositorConfig) < 0 ||
        !config.flush()) {
        failure_ = "cannot write the compositor's configuration";
        return false;
    }
    config.close();
    const QByteArray folder = QFile::encodeName(compositorDir_.path());
    const uid_t user = static_cast<uid_t>(std::stoul(Unprivileged));
    // Only root may give files away, and only then does sway run as another user. That user has to
    // own the folder, since a temporary folder is open to its owner alone and sway creates its
    // sockets in it.
    if (::geteuid() == 0 &&
        (::chown(folder.constData(), user, user) != 0 ||
         ::chown(QFile::encodeName(config.fileName()).constData(), user, user) != 0)) {
        failure_ = "cannot hand the compositor's folder to its user";
        return false;
    }
    return true;
}

bool WaylandSession::startCompositor() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removes the traces of a surrounding desktop session, so that sway and its children do not
    // reach for that display or that sway.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XAUTHORITY"}) {
        environment.remove(QLatin1StringView(name));
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), compositorDir_.path());
    environment.insert(QStringLiteral("HOME"), compositorDir_.path());
    // No monitor, graphics card or input device is needed: outputs exist in memory, pixman draws
    // in software, and wlroots is told to accept that there are no input devices.
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    sway_ = makeChild(environment);
    // Its log goes to a file, shown when it does not start.
    const QString log = compositorDir_.filePath(QStringLiteral("sway.log"));
    sway_->setStandardOutputFile(log);
    sway_->setStandardErrorFile(log);
    // Kept as one list because it serves both ways of starting: whole, as the command that setpriv
    // runs, or split into program and arguments.
    const QStringList sway{QStringLiteral("sway"), QStringLiteral("--config"),
                           compositorDir_.filePath(QStringLiteral("config"))};
    if (::geteuid() == 0) {
        // The user changes after the parent-death signal is set, which the change clears:
        // setpriv sets it again.
        sway_->start(QStringLiteral("setpriv"),
                     QStringList{QStringLiteral("--reuid=") + QLatin1StringView(Unprivileged),
                                 QStringLiteral("--regid=") + QLatin1StringView(Unprivileged),
                                 QStringLiteral("--clear-groups"), QStringLiteral("--pdeathsig"),
                                 QStringLiteral("TERM")} +
                         sway);
    } else {
        sway_->start(sway.first(), sway.mid(1));
    }
    // sway takes its Wayland socket first and its IPC socket once it has read its configuration.
    const bool started = pollUntil(StartTimeout, [&] {
        // The glob also matches the lock file beside the socket. The expression keeps wayland-1
        // and drops wayland-1.lock.
        const QStringList sockets = filesIn(compositorDir_.path(), QStringLiteral("wayland-[0-9]*"))
                                        .filter(QRegularExpression(QStringLiteral("-\\d+$")));
        const QStringList ipc = filesIn(compositorDir_.path(), QStringLiteral("sway-ipc.*.sock"));
        // Both paths are set together, so a non-empty socket_ implies that ipcSocket_ is known
        // too, and later checks need to look at socket_ alone.
        if (!sockets.isEmpty() && !ipc.isEmpty()) {
            socket_ = sockets.first();
            ipcSocket_ = ipc.first();
        }
        // Also ends the wait when sway has exited, which spares the full timeout. The poll can
        // therefore succeed without a socket, and the check below has to test for that.
        return !socket_.isEmpty() || sway_->state() == QProcess::NotRunning;
    });
    if (!started || socket_.isEmpty() ||
        !run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_outputs")})) {
        QFile text(log);
        text.open(QIODevice::ReadOnly);
        // Only the last 2000 bytes of the log are kept, where the reason for an exit most likely
        // stands.
        failure_ = "sway did not start: " + text.readAll().right(2000).toStdString();
        return false;
    }
    return true;
}

bool WaylandSession::startInput() {
    // environment() carries the socket paths found by startCompositor, so this cannot run earlier.
    input_ = makeChild(environment());
    input_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    input_->start(QStringLiteral(WAYLAND_INPUT), QStringList());
    // The helper prints "ready" once the compositor has taken its keymap. The wait also ends if
    // the helper exits; the line read below is then not "ready" and the start counts as failed.
    const bool ready = pollUntil(StartTimeout, [&] {
        input_->waitForReadyRead(static_cast<int>(PollPause.count()));
        return input_->canReadLine() || input_->state() == QProcess::NotRunning;
    });
    if (!ready || input_->readLine().trimmed() != "ready") {
        failure_ = "wayland-input holds no keyboard and pointer on the compositor";
        return false;
    }
    return true;
}

QProcessEnvironment WaylandSession::environment() const {
    QProcessEnvironment environment = sessionEnvironment(runtimeDir_.path(), dataHome_.path());
    // An absolute path, which Wayland clients take as it stands. They can thus reach the socket in
    // the compositor's folder although their own XDG_RUNTIME_DIR is a different one.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    environment.insert(QStringLiteral("SWAYSOCK"), ipcSocket_);
    // Without an X display to fall back on, a program that cannot use Wayland fails instead of
    // opening its window on another screen.
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

std::optional<QByteArray> WaylandSession::run(const QString& program, const QStringList& arguments,
                                              Millis timeout) const {
    return runToEnd(environment(), program, arguments, timeout);
}

std::optional<QJsonObject> WaylandSession::tree() const {
    auto out = run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!out) {
        return std::nullopt;
    }
    QJsonDocument document = QJsonDocument::fromJson(*out);
    // Output that is not a JSON object counts as no answer, the same as a failed swaymsg.
    if (!document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

std::optional<QImage> WaylandSession::screenshot() const {
    auto ppm = run(QStringLiteral("grim"),
                   {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
    if (!ppm) {
        return std::nullopt;
    }
    QImage image = QImage::fromData(*ppm, "PPM");
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

bool WaylandSession::input(const QString& command) const {
    if (!input_ || input_->state() != QProcess::Running) {
        return false;
    }
    // The helper answers each line once, so a command must not contain a newline: the second
    // answer would be taken for that of the next command.
    input_->write(command.toUtf8() + '\n');
    const bool answered = pollUntil(Millis(5000), [&] {
        input_->waitForReadyRead(static_cast<int>(PollPause.count()));
        return input_->canReadLine() || input_->state() != QProcess::Running;
    });
    // The poll also ends when the helper exits, hence the second look for a full line. An "ok"
    // means that the compositor has handled the command, not that the game has reacted to it.
    return answered && input_->canReadLine() && input_->readLine().trimmed() == "ok";
}

bool WaylandSession::movePointer(QPoint at) const {
    // The position is sent along with the size of the layout it refers to. The helper refuses a
    // point outside it, so x has to lie between 0 and width - 1, and y likewise.
    return input(QStringLiteral("move %1 %2 %3 %4")
                     .arg(at.x())
                     .arg(at.y())
                     .arg(ScreenSize.width())
                     .arg(ScreenSize.height()));
}

WaylandGame::WaylandGame(const WaylandSession& session, const QString& binary,
                         const QStringList& arguments)
    : session_(session) {
    game_ = makeChild(session.environment());
    game_->setProcessChannelMode(QProcess::ForwardedChannels);
    // The binary has to own its window itself: window() looks for this process's id, so a wrapper
    // that starts the game as a child would not be matched.
    game_->start(binary, arguments);
    if (!game_->waitForStarted(static_cast<int>(StartTimeout.count()))) {
        failure_ = "the game did not start";
        return;
    }
    // The playfield is looked at only once the window has the focus; otherwise the second wait
    // would overwrite the first failure's message after another full timeout.
    if (waitForFocusedWindow()) {
        waitForPaintedPlayfield();
    }
}

WaylandGame::~WaylandGame() {
    endChild(game_.get());
}

std::optional<QJsonObject> WaylandGame::window() const {
    auto tree = session_.tree();
    if (!tree) {
        return std::nullopt;
    }
    const int pid = static_cast<int>(game_->processId());
    return findNode(*tree, [&](const QJsonObject& node) {
        // The type has to match as well as the process id. Sway reports a tiled window as "con"
        // and a floating one as "floating_con", so a floating window is not found here.
        return node[QStringLiteral("pid")].toInt() == pid &&
               node[QStringLiteral("type")].toString() == QStringLiteral("con");
    });
}

bool WaylandGame::waitForFocusedWindow() {
    const bool focused = pollUntil(StartTimeout, [&] {
        auto node = window();
        // Focus matters because the compositor sends the virtual keyboard's keys to the focused
        // window; keys pressed earlier would miss the game.
        return node && (*node)[QStringLiteral("focused")].toBool();
    });
    if (!focused) {
        failure_ = "the game's window did not appear with the keyboard focus";
    }
    return focused;
}

// The tree can show the window before its title bar takes its place above it: the playfield
// counts as painted once it shows where the tree says, and the tree still says so.
bool WaylandGame::waitForPaintedPlayfield() {
    const bool painted = pollUntil(StartTimeout, [&] {
        auto before = clientArea();
        auto pixels = playfield();
        // Not all black shows that something was drawn. The strip from x 2 to 38 and y 2 to 550
        // then has to be blue in every pixel, and the area read again has to equal the one read
        // before the screenshot.
        return before && pixels && pixels->share(QRect(0, 0, 801, 608), isBlack) < 1.0 &&
               pixels->share(QRect(2, 2, 37, 549), isBlue) == 1.0 && clientArea() == before;
    });
    if (!painted) {
        failure_ = "the game's window was never painted";
    }
    return painted;
}

QString WaylandGame::title() const {
    auto node = window();
    // An empty title can mean a window without a name or no window at all; appId has the same
    // double meaning.
    return node ? (*node)[QStringLiteral("name")].toString() : QString();
}

QString WaylandGame::appId() const {
    auto node = window();
    return node ? (*node)[QStringLiteral("app_id")].toString() : QString();
}

std::optional<QRect> WaylandGame::clientArea() const {
    auto node = window();
    if (!node) {
        return std::nullopt;
    }
    // The window's place inside its node, below the title bar and within the border.
    const QRect outer = rectOf((*node)[QStringLiteral("rect")].toObject());
    const QRect inner = rectOf((*node)[QStringLiteral("window_rect")].toObject());
    // The inner rectangle counts from the node's corner, the outer one from the layout's. A node
    // at 100,50 with its window at 2,25 gives 102,75, while the size stays the inner one.
    return inner.translated(outer.topLeft());
}

std::optional<QImage> WaylandGame::clientImage() const {
    // The area and the screenshot come from two separate program runs, so a window that moves
    // between them is cut out at the wrong place.
    return clientPart(clientArea(), session_.screenshot());
}

std::optional<PlayfieldPixels> WaylandGame::playfield() const {
    return readPlayfield(clientImage());
}

bool WaylandGame::press(const QStringList& keys, Millis between) const {
    for (const QString& key : keys) {
        // An entry may be a combination such as shift+Left. The first one refused ends the
        // sequence, and those before it have already reached the compositor.
        if (!session_.input(QStringLiteral("press ") + key)) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(between.count()));
    }
    return true;
}

bool WaylandGame::hold(const QString& key, Millis duration) const {
    const bool down = session_.input(QStringLiteral("down ") + key);
    QThread::msleep(static_cast<unsigned long>(duration.count()));
    // Sent even when the press failed, so that no key stays down for later steps. The game makes
    // the repeats itself: at a delay of 250 ms and 25 a second, holding for 1000 ms gives about 19
    // after the first press.
    const bool up = session_.input(QStringLiteral("up ") + key);
    return down && up;
}

bool WaylandGame::click(QPoint clientPosition) const {
    auto client = clientArea();
    if (!client) {
        return false;
    }
    // The window learns where the pointer stands before the button goes down.
    if (!session_.movePointer(client->topLeft() + clientPosition)) {
        return false;
    }
    QThread::msleep(50);
    const bool down = session_.input(QStringLiteral("button down"));
    QThread::msleep(50);
    // The release stands first in the expression, so it is sent even if the press failed and the
    // button is not left held.
    return session_.input(QStringLiteral("button up")) && down;
}

bool WaylandGame::parkPointer() const {
    const QSize screen = WaylandSession::ScreenSize;
    // The last pixel inside the screen: one further and the helper would refuse the move.
    return session_.movePointer(QPoint(screen.width() - 1, screen.height() - 1));
}

qint64 WaylandGame::pid() const {
    return game_->processId();
}

bool WaylandGame::running() const {
    return isRunning(*game_);
}

std::optional<int> WaylandGame::waitForExit(Millis timeout) const {
    return exitCodeWithin(*game_, timeout);
}

}  // namespace zorvani::e2e
