// SPDX-License-Identifier: MIT
// The real window under Xvfb and openbox: the timers' pace, start-up to the first painted frame
// and peak memory beside a bare window, and the game's CPU use with a missile kept in flight (the
// Up arrow held, and pressed as often as the peer is fired) beside a bare window's flight and a
// peer game's play.
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/driver.h"
#include "tests/harness/x_session.h"

namespace zorvani::bench {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Child = std::unique_ptr<QProcess>;

constexpr int StartupRuns = 5;
constexpr milliseconds SettleTime(1000);
constexpr milliseconds PlayTime(10000);
// The pace benchmark plays for five seconds.
constexpr milliseconds PaceTimeout(60000);
constexpr int PlayRounds = 5;

// Screen points that the game's two blue side bars cover once its maximized window has painted,
// whatever the window manager's title bar and border take. The bare window is blue all over.
constexpr QPoint InLeftBar(20, 400);
constexpr QPoint InRightBar(752, 400);

double elapsedMs(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

bool isBlue(QPoint point) {
    QImage pixel =
        QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage();
    return pixel.pixelColor(0, 0) == QColor(0, 0, 255);
}

bool showsBars() {
    return isBlue(InLeftBar) && isBlue(InRightBar);
}

void sleepFor(milliseconds time) {
    std::this_thread::sleep_for(time);
}

template <typename Figure>
Figure required(std::optional<Figure> figure, const char* what) {
    if (!figure) {
        throw std::runtime_error(std::string("cannot read ") + what + " from /proc");
    }
    return *figure;
}

double cpuSecondsOf(qint64 pid) {
    return required(e2e::cpuSeconds(pid), "the CPU time");
}

double peakResidentKiB(qint64 pid) {
    return static_cast<double>(required(e2e::statusKiB(pid, QStringLiteral("VmHWM")), "VmHWM"));
}

// A program on the session's display, its standard output thrown away.
Child startOnDisplay(const e2e::XSession& session, const QString& program,
                     const QStringList& arguments = {}) {
    Child child = e2e::makeChild(session.environment());
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->setStandardOutputFile(QProcess::nullDevice());
    child->start(program, arguments);
    if (!child->waitForStarted()) {
        throw std::runtime_error("cannot start " + program.toStdString() +
                                 " (run ./tools/setup.sh)");
    }
    return child;
}

// Waits until the window's first frame is on the screen and returns the time since `start`.
double waitForFirstFrame(QProcess& program, Clock::time_point start) {
    while (!showsBars()) {
        if (!e2e::isRunning(program)) {
            throw std::runtime_error("the program ended before it painted");
        }
        if (elapsedMs(start) > 10000) {
            throw std::runtime_error("no frame painted within 10 s");
        }
        sleepFor(milliseconds(1));
    }
    return elapsedMs(start);
}

void waitForClearScreen() {
    Clock::time_point start = Clock::now();
    while (showsBars()) {
        if (elapsedMs(start) > 3000) {
            throw std::runtime_error("the last window stayed on the screen");
        }
        sleepFor(milliseconds(5));
    }
}

struct Launch {
    double startupMs;
    double peakKb;
};

Launch launchAndWatch(const e2e::XSession& session, const QString& program) {
    waitForClearScreen();
    Clock::time_point start = Clock::now();
    Child process = startOnDisplay(session, program);
    Launch launch{};
    launch.startupMs = waitForFirstFrame(*process, start);
    sleepFor(SettleTime);
    launch.peakKb = peakResidentKiB(process->processId());
    e2e::endChild(process.get());
    return launch;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Start-up and memory of the game and of the bare window, launched in turns so that both meet
// the same caches; the first pair only warms them.
Figures compareWithBareWindow(const e2e::XSession& session) {
    const QString bareWindow = QStringLiteral(BARE_WINDOW);
    const QString gameBinary = QStringLiteral(GAME_BINARY);
    launchAndWatch(session, bareWindow);
    launchAndWatch(session, gameBinary);
    std::vector<double> bareStartup, gameStartup, barePeak, gamePeak;
    for (int run = 0; run < StartupRuns; ++run) {
        Launch bare = launchAndWatch(session, bareWindow);
        Launch game = launchAndWatch(session, gameBinary);
        bareStartup.push_back(bare.startupMs);
        gameStartup.push_back(game.startupMs);
        barePeak.push_back(bare.peakKb);
        gamePeak.push_back(game.peakKb);
    }
    return {
        {"startup_ms", median(gameStartup)},
        {"bare_startup_ms", median(bareStartup)},
        {"peak_rss_kb", *std::max_element(gamePeak.begin(), gamePeak.end())},
        {"bare_peak_rss_kb", *std::max_element(barePeak.begin(), barePeak.end())},
    };
}

QImage grab(QRect area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// Fifteen steps right put the ship at Left 9345, where the game's fixed random sequence lets no
// shot strike it for the first twenty seconds, with a missile kept in flight.
constexpr int StepsToSafety = 15;
constexpr int ShipPixelLeft = 623;

// The strip that the missile flies up through, above the ship and below the invaders, as wide as
// the missile, whose two rockets stand at its edges: two grabs 20 ms apart differ while a missile
// flies there.
bool missileMoving(QPoint origin) {
    QRect strip = QRect(ShipPixelLeft, 300, 25, 180).translated(origin);
    QImage before = grab(strip);
    sleepFor(milliseconds(20));
    return grab(strip) != before;
}

// The grey left edge of the game-over frame, which nothing else in play shows there.
bool frameShown(QPoint origin) {
    QImage edge = grab(QRect(215, 245, 3, 110).translated(origin));
    for (int y = 0; y < edge.height(); ++y) {
        for (int x = 0; x < edge.width(); ++x) {
            if (edge.pixelColor(x, y) == QColor(128, 128, 128)) {
                return true;
            }
        }
    }
    return false;
}

// Runs an X client program on the session's display, which must succeed.
void runInSession(const e2e::XSession& session, const QString& program,
                  const QStringList& arguments) {
    if (!session.run(program, arguments)) {
        throw std::runtime_error(program.toStdString() + " failed on the session's display");
    }
}

struct MissileSightings {
    int samples = 0;
    int moving = 0;
};

// The peer is fired, and the game may be, once every 0.45 s.
constexpr milliseconds FiringPause(450);
// The missile is looked for 230 ms after the last look ended, as long as that end lies 300 ms
// before the play's end.
constexpr milliseconds LookPause(230);
constexpr milliseconds LastLookBefore(300);
constexpr double Never = std::numeric_limits<double>::infinity();

// What a player does through the play time from `start`: presses `firingKey` every 0.45 s unless
// it is empty, and looks for the game's missile unless no `gameOrigin` is given; then sleeps out
// the rest of the play time.
MissileSightings playThrough(const e2e::XSession& session, Clock::time_point start,
                             const QString& firingKey, std::optional<QPoint> gameOrigin) {
    const auto playMs = static_cast<double>(PlayTime.count());
    MissileSightings sightings;
    int shots = 0;
    double nextShot = firingKey.isEmpty() ? Never : 0;
    double nextLook = gameOrigin ? static_cast<double>(LookPause.count()) : Never;
    for (;;) {
        double next = std::min({nextShot, nextLook, playMs});
        sleepFor(milliseconds(static_cast<long>(std::max(0.0, next - elapsedMs(start)))));
        if (next == nextShot) {
            runInSession(session, QStringLiteral("xdotool"), {QStringLiteral("key"), firingKey});
            double after = static_cast<double>(++shots * FiringPause.count());
            nextShot = after < playMs ? after : Never;
        } else if (next == nextLook) {
            ++sightings.samples;
            sightings.moving += missileMoving(*gameOrigin) ? 1 : 0;
            double end = elapsedMs(start);
            bool another = end < playMs - static_cast<double>(LastLookBefore.count());
            nextLook = another ? end + static_cast<double>(LookPause.count()) : Never;
        } else {
            return sightings;
        }
    }
}

// How the game is played while its CPU use is measured.
enum class UpArrow {
    // Held, so that the keyboard's auto-repeat (25 a second) launches a new missile soon after
    // each flight ends.
    Held,
    // Pressed every 0.45 s, as the peer is fired: a missile leaves whenever none is in flight, and
    // a flight to the top takes about 0.4 s.
    Fired,
};

struct PlayRun {
    double cpuPercent = 0;
    double peakKb = 0;
    MissileSightings sightings;
    bool lost = false;
};

// The game's CPU use over ten seconds of play with the ship stepped to safety and the Up arrow
// played as `upArrow` says; and its peak memory afterwards.
PlayRun playWithMissile(const e2e::XSession& session, const QStringList& gameArguments,
                        UpArrow upArrow) {
    waitForClearScreen();
    e2e::GameProcess game(session, QStringLiteral(GAME_BINARY), gameArguments);
    std::optional<QRect> client = game.clientArea();
    if (!game.failure().empty() || !client) {
        throw std::runtime_error("the game did not start for play: " + game.failure());
    }
    QPoint origin = client->topLeft();
    runInSession(
        session, QStringLiteral("xset"),
        {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("250"), QStringLiteral("25")});
    if (!game.press(QStringList(StepsToSafety, QStringLiteral("Right")), milliseconds(20))) {
        throw std::runtime_error("the ship could not be stepped to safety");
    }

    const bool held = upArrow == UpArrow::Held;
    if (held) {
        runInSession(session, QStringLiteral("xdotool"),
                     {QStringLiteral("keydown"), QStringLiteral("Up")});
    }
    sleepFor(milliseconds(500));
    const qint64 pid = game.pid();
    double cpuBefore = cpuSecondsOf(pid);
    Clock::time_point start = Clock::now();
    PlayRun run;
    run.sightings = playThrough(session, start, held ? QString() : QStringLiteral("Up"), origin);
    double cpu = cpuSecondsOf(pid) - cpuBefore;
    double wall = elapsedMs(start) / 1000;
    if (held) {
        runInSession(session, QStringLiteral("xdotool"),
                     {QStringLiteral("keyup"), QStringLiteral("Up")});
    }

    run.cpuPercent = 100 * cpu / wall;
    run.peakKb = peakResidentKiB(pid);
    run.lost = frameShown(origin);
    if (!game.running()) {
        throw std::runtime_error("the game ended during play");
    }
    return run;
}

// The bare window's CPU use over the same play time while it flies its missile-sized rectangle.
double bareFlightCpu(const e2e::XSession& session) {
    waitForClearScreen();
    Child bare =
        startOnDisplay(session, QStringLiteral(BARE_WINDOW), {QStringLiteral("--missile")});
    waitForFirstFrame(*bare, Clock::now());
    sleepFor(milliseconds(500));
    double cpuBefore = cpuSecondsOf(bare->processId());
    Clock::time_point start = Clock::now();
    sleepFor(PlayTime);
    double cpu = cpuSecondsOf(bare->processId()) - cpuBefore;
    double wall = elapsedMs(start) / 1000;
    e2e::endChild(bare.get());
    return 100 * cpu / wall;
}

// Debian's xgalaga++, a shooter written on Xlib: the peer whose CPU use in play the game's is
// set against.
constexpr const char* PeerGame = "/usr/games/xgalaga++";

// The peer's CPU use over the same play time, started as a player starts it: its window takes
// the focus, S starts a game, and the space bar fires.
double peerPlayCpu(const e2e::XSession& session) {
    waitForClearScreen();
    Child peer = startOnDisplay(session, QString::fromLatin1(PeerGame));
    runInSession(
        session, QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
         QStringLiteral("--name"), QStringLiteral("XGalaga"), QStringLiteral("windowfocus"),
         QStringLiteral("--sync")});
    runInSession(session, QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("s")});
    sleepFor(milliseconds(500));
    if (!e2e::isRunning(*peer)) {
        throw std::runtime_error("the peer game ended before play");
    }
    double cpuBefore = cpuSecondsOf(peer->processId());
    Clock::time_point start = Clock::now();
    playThrough(session, start, QStringLiteral("space"), std::nullopt);
    double cpu = cpuSecondsOf(peer->processId()) - cpuBefore;
    double wall = elapsedMs(start) / 1000;
    e2e::endChild(peer.get());
    return 100 * cpu / wall;
}

// The game's five runs played one way: the median CPU use, the highest peak memory, all
// sightings of the missile, and whether any run lost the game.
struct PlayRuns {
    std::vector<double> cpu;
    double peakKb = 0;
    MissileSightings sightings;
    bool lost = false;

    void add(const PlayRun& run) {
        cpu.push_back(run.cpuPercent);
        peakKb = std::max(peakKb, run.peakKb);
        sightings.samples += run.sightings.samples;
        sightings.moving += run.sightings.moving;
        lost = lost || run.lost;
    }
};

// Play is measured five times, as other work on the machine can disturb one run: each round the
// game with the Up arrow held, the game fired as the peer is, the bare window's flight and the
// peer one after another, so that all four meet the same load.
Figures playFiveRounds(const e2e::XSession& session, const QStringList& gameArguments) {
    PlayRuns held, fired;
    std::vector<double> bareCpu, peerCpu;
    for (int round = 0; round < PlayRounds; ++round) {
        held.add(playWithMissile(session, gameArguments, UpArrow::Held));
        fired.add(playWithMissile(session, gameArguments, UpArrow::Fired));
        bareCpu.push_back(bareFlightCpu(session));
        peerCpu.push_back(peerPlayCpu(session));
        std::printf(
            "CPU in play, round %d: game %.2f %%, game fired %.2f %%, bare window %.2f %%, "
            "peer %.2f %%\n",
            round + 1, held.cpu.back(), fired.cpu.back(), bareCpu.back(), peerCpu.back());
    }
    // The peak memory stays the held runs' own, beside the bare window's.
    return {
        {"cpu_percent_play", median(held.cpu)},
        {"play_peak_rss_kb", held.peakKb},
        {"missile_seen_samples", held.sightings.moving},
        {"missile_samples", held.sightings.samples},
        {"lost_during_cpu_run", held.lost ? 1 : 0},
        {"cpu_percent_play_firing", median(fired.cpu)},
        {"missile_seen_samples_firing", fired.sightings.moving},
        {"missile_samples_firing", fired.sightings.samples},
        {"lost_during_firing_run", fired.lost ? 1 : 0},
        {"bare_cpu_percent_play", median(bareCpu)},
        {"peer_cpu_percent_play", median(peerCpu)},
    };
}

Figures paceOfTimers(const e2e::XSession& session, const QStringList& gameArguments) {
    waitForClearScreen();
    std::optional<QByteArray> text =
        session.run(QStringLiteral(PACE_BENCH), gameArguments, PaceTimeout);
    QJsonObject object = QJsonDocument::fromJson(text.value_or(QByteArray())).object();
    if (object.isEmpty()) {
        throw std::runtime_error("the pace benchmark printed no figures");
    }
    Figures figures;
    for (auto it = object.begin(); it != object.end(); ++it) {
        figures[it.key().toStdString()] = it.value().toDouble(it.value().toBool() ? 1 : 0);
    }
    return figures;
}

}  // namespace

Figures measureRealWindow(const QStringList& gameArguments) {
    e2e::XSession session;
    if (!session.failure().empty()) {
        throw std::runtime_error(session.failure());
    }
    std::printf("Real window on Xvfb %s with openbox\n", qPrintable(session.display()));
    // The screen is read through Qt on X, on the same display.
    QProcessEnvironment environment = session.environment();
    for (const char* name : {"DISPLAY", "XDG_RUNTIME_DIR"}) {
        qputenv(name, environment.value(QLatin1StringView(name)).toLocal8Bit());
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "zorvani-bench";
    char* argv[] = {name, nullptr};
    QGuiApplication probe(argc, argv);
    Figures figures = paceOfTimers(session, gameArguments);
    figures.merge(compareWithBareWindow(session));
    Figures play = playFiveRounds(session, gameArguments);
    figures["peak_rss_kb"] = std::max(figures["peak_rss_kb"], play["play_peak_rss_kb"]);
    figures.merge(play);
    return figures;
}

}  // namespace zorvani::bench
