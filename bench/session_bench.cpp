// SPDX-License-Identifier: MIT
// The real window under Xvfb and openbox: the timers' pace, start-up to the first painted frame
// and peak memory beside a bare window, and the CPU use in play of the game with its fire key
// held and pressed every 0.45 s, alone and with the X server and the window manager, beside a
// bare window's flight. The same play with the key pressed every 0.45 s on sway headless, alone
// and with the compositor, in turns with the same on X.
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/driver.h"
#include "tests/harness/sound_server.h"
#include "tests/harness/wayland_session.h"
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

Launch launchAndWatch(const e2e::XSession& session, const QString& program,
                      const QStringList& arguments = {}) {
    waitForClearScreen();
    Clock::time_point start = Clock::now();
    Child process = startOnDisplay(session, program, arguments);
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

// Each game is fired, with one press every 0.45 s, or with the key held.
constexpr milliseconds FiringPause(450);
// The missile is looked for 230 ms after the last look ended, as long as that end lies 300 ms
// before the play's end.
constexpr milliseconds LookPause(230);
constexpr milliseconds LastLookBefore(300);
constexpr double Never = std::numeric_limits<double>::infinity();

// What a player does through the play time from `start`: fires every 0.45 s, unless `fire` is
// empty, and looks whether the missile moves in the strip above the ship, unless `missileMoves` is
// empty; then sleeps out the rest of the play time.
MissileSightings playThrough(Clock::time_point start, const std::function<void()>& fire,
                             const std::function<bool()>& missileMoves) {
    const auto playMs = static_cast<double>(PlayTime.count());
    MissileSightings sightings;
    int shots = 0;
    double nextShot = fire ? 0 : Never;
    double nextLook = missileMoves ? static_cast<double>(LookPause.count()) : Never;
    for (;;) {
        double next = std::min({nextShot, nextLook, playMs});
        sleepFor(milliseconds(static_cast<long>(std::max(0.0, next - elapsedMs(start)))));
        if (next == nextShot) {
            fire();
            double after = static_cast<double>(++shots * FiringPause.count());
            nextShot = after < playMs ? after : Never;
        } else if (next == nextLook) {
            ++sightings.samples;
            sightings.moving += missileMoves() ? 1 : 0;
            double end = elapsedMs(start);
            bool another = end < playMs - static_cast<double>(LastLookBefore.count());
            nextLook = another ? end + static_cast<double>(LookPause.count()) : Never;
        } else {
            return sightings;
        }
    }
}

// How the fire key (the Up arrow) is played while the CPU use is
// measured.
enum class FireKey {
    // Held, so that the keyboard's auto-repeat (25 a second) fires again soon after each shot;
    // the game then launches a new missile soon after each flight ends.
    Held,
    // Pressed every 0.45 s: the game launches whenever no missile is in flight, and a flight to
    // the top takes about 0.4 s.
    Fired,
};

// The CPU use of a play: its program's, and the whole cost, the program's with the X server's
// and the window manager's over the same time. The play is the only program on the display, so
// what the server and the window manager do meanwhile, they do for it.
struct CpuUse {
    double program = 0;
    double system = 0;
};

class CpuMeter {
public:
    // The program first, then the processes that show its window.
    explicit CpuMeter(std::vector<qint64> pids)
        : pids_(std::move(pids)), start_(Clock::now()), before_(read()) {}
    // With the sound server's share too, when `soundServer` is not 0.
    CpuMeter(const e2e::XSession& session, qint64 program, qint64 soundServer = 0)
        : CpuMeter(withServer({program, session.serverPid(), session.windowManagerPid()},
                              soundServer)) {}

    CpuUse percent() const {
        const double wall = elapsedMs(start_) / 1000;
        std::vector<double> after = read();
        CpuUse use;
        for (std::size_t i = 0; i < after.size(); ++i) {
            const double used = 100 * (after[i] - before_[i]) / wall;
            use.program += i == 0 ? used : 0;
            use.system += used;
        }
        return use;
    }

    Clock::time_point start() const { return start_; }

private:
    static std::vector<qint64> withServer(std::vector<qint64> pids, qint64 soundServer) {
        if (soundServer != 0) {
            pids.push_back(soundServer);
        }
        return pids;
    }

    std::vector<double> read() const {
        std::vector<double> seconds;
        for (qint64 pid : pids_) {
            seconds.push_back(cpuSecondsOf(pid));
        }
        return seconds;
    }

    std::vector<qint64> pids_;
    Clock::time_point start_;
    std::vector<double> before_;
};

void setAutoRepeat(const e2e::XSession& session) {
    runInSession(
        session, QStringLiteral("xset"),
        {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("250"), QStringLiteral("25")});
}

// How often the main thread of a program woke and wrote over a play: each wake ends one of its
// sleeps (a voluntary switch of the scheduler's), and each flush of a picture to the X server is
// one write (a key's press also writes a window property).
struct MainThreadUse {
    double wakesPerS = 0;
    double writesPerS = 0;
};

class MainThreadMeter {
public:
    explicit MainThreadMeter(qint64 pid)
        : task_(QStringLiteral("/proc/%1/task/%1/").arg(pid)),
          start_(Clock::now()),
          before_(read()) {}

    MainThreadUse perSecond() const {
        const double wall = elapsedMs(start_) / 1000;
        const Counts after = read();
        return {(after.wakes - before_.wakes) / wall, (after.writes - before_.writes) / wall};
    }

private:
    struct Counts {
        double wakes;
        double writes;
    };
    Counts read() const {
        return {field(QStringLiteral("status"), "voluntary_ctxt_switches"),
                field(QStringLiteral("io"), "syscw")};
    }
    double field(const QString& file, const char* name) const {
        std::optional<long long> value = e2e::procField(task_ + file, QLatin1StringView(name));
        return static_cast<double>(required(value, name));
    }

    QString task_;
    Clock::time_point start_;
    Counts before_;
};

// Plays through the play time with `key` as `fireKey` says and measures the CPU use meanwhile.
struct PlayRun {
    CpuUse cpu;
    MainThreadUse mainThread;
    MissileSightings sightings;
};

// Whether the play is looked at: a strip of the screen grabbed twice every quarter of a second.
enum class Looks { AtTheMissile, None };

PlayRun fireThrough(const e2e::XSession& session, qint64 pid, const QString& key, FireKey fireKey,
                    QPoint origin, Looks looks, qint64 soundServer) {
    const bool held = fireKey == FireKey::Held;
    if (held) {
        runInSession(session, QStringLiteral("xdotool"), {QStringLiteral("keydown"), key});
    }
    sleepFor(milliseconds(500));
    CpuMeter meter(session, pid, soundServer);
    MainThreadMeter mainThread(pid);
    PlayRun run;
    std::function<void()> fire;
    if (!held) {
        fire = [&] {
            runInSession(session, QStringLiteral("xdotool"), {QStringLiteral("key"), key});
        };
    }
    std::function<bool()> look;
    if (looks == Looks::AtTheMissile) {
        look = [&] { return missileMoving(origin); };
    }
    run.sightings = playThrough(meter.start(), fire, look);
    run.cpu = meter.percent();
    run.mainThread = mainThread.perSecond();
    if (held) {
        runInSession(session, QStringLiteral("xdotool"), {QStringLiteral("keyup"), key});
    }
    return run;
}

struct GameRun : PlayRun {
    double peakKb = 0;
    bool lost = false;
};

// When the game wakes to deliver its ticks: at the screen's pace, as it ships, or at every tick,
// as it did before, through the switch for measuring the one beside the other.
enum class Wakes { EachFrame, EachTick };

std::unique_ptr<e2e::GameProcess> startGame(const e2e::XSession& session,
                                            const QStringList& gameArguments, Wakes wakes) {
    const char* eachTick = "ZORVANI_WAKE_EACH_TICK";
    if (wakes == Wakes::EachTick) {
        qputenv(eachTick, "1");
    }
    auto game =
        std::make_unique<e2e::GameProcess>(session, QStringLiteral(GAME_BINARY), gameArguments);
    qunsetenv(eachTick);
    return game;
}

// Ten seconds of the game with the ship stepped to safety and the Up arrow played as `fireKey`
// says; and its peak memory afterwards. The whole cost counts `soundServer` too, unless it is 0.
GameRun playWithMissile(const e2e::XSession& session, const QStringList& gameArguments,
                        FireKey fireKey, Wakes wakes, Looks looks = Looks::AtTheMissile,
                        qint64 soundServer = 0) {
    waitForClearScreen();
    std::unique_ptr<e2e::GameProcess> started = startGame(session, gameArguments, wakes);
    e2e::GameProcess& game = *started;
    std::optional<QRect> client = game.clientArea();
    if (!game.failure().empty() || !client) {
        throw std::runtime_error("the game did not start for play: " + game.failure());
    }
    const QPoint origin = client->topLeft();
    setAutoRepeat(session);
    if (!game.press(QStringList(StepsToSafety, QStringLiteral("Right")), milliseconds(20))) {
        throw std::runtime_error("the ship could not be stepped to safety");
    }
    GameRun run;
    static_cast<PlayRun&>(run) =
        fireThrough(session, game.pid(), QStringLiteral("Up"), fireKey, origin, looks, soundServer);
    run.peakKb = peakResidentKiB(game.pid());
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
    CpuMeter meter(session, bare->processId());
    sleepFor(PlayTime);
    double cpu = meter.percent().program;
    e2e::endChild(bare.get());
    return cpu;
}

double median(const std::vector<CpuUse>& uses, double CpuUse::*part) {
    std::vector<double> values;
    for (const CpuUse& use : uses) {
        values.push_back(use.*part);
    }
    return median(values);
}

// The game's five runs played one way: their CPU use, the highest peak memory, all sightings of
// the missile, and whether any run lost the game.
struct GameRuns {
    std::vector<CpuUse> cpu;
    std::vector<double> wakesPerS;
    double peakKb = 0;
    MissileSightings sightings;
    bool lost = false;

    void add(const GameRun& run) {
        cpu.push_back(run.cpu);
        wakesPerS.push_back(run.mainThread.wakesPerS);
        peakKb = std::max(peakKb, run.peakKb);
        sightings.samples += run.sightings.samples;
        sightings.moving += run.sightings.moving;
        lost = lost || run.lost;
    }

    // Keys of the game waking at every tick begin with `prefix`.
    Figures figures(const std::string& suffix, const std::string& prefix = {}) const {
        return {
            {prefix + "cpu_percent" + suffix, median(cpu, &CpuUse::program)},
            {prefix + "system_cpu_percent" + suffix, median(cpu, &CpuUse::system)},
            {prefix + "wakes_per_s" + suffix, median(wakesPerS)},
            {prefix + "missile_seen_samples" + suffix, sightings.moving},
            {prefix + "missile_samples" + suffix, sightings.samples},
            {prefix + "lost_during" + suffix, lost ? 1 : 0},
        };
    }
};

void printRound(const char* what, const GameRuns& runs) {
    const CpuUse& use = runs.cpu.back();
    std::printf(
        "  %-36s %5.2f %%, with its X server and window manager %5.2f %%; %5.1f wakes a "
        "second\n",
        what, use.program, use.system, runs.wakesPerS.back());
}

// Play is measured five times, as other work on the machine can disturb one run: each round the
// game with the fire key held and pressed every 0.45 s, each at the screen's pace and waking at
// every tick, the latter also zoomed 2x at the screen's pace, and the bare window's flight, one
// after another, so that all six meet the same load.
Figures playFiveRounds(const e2e::XSession& session, const QStringList& gameArguments) {
    GameRuns held, fired, heldEachTick, firedEachTick, firedZoomed;
    const QStringList zoomed = gameArguments + QStringList{"--zoom", "2"};
    std::vector<double> bareCpu;
    for (int round = 0; round < PlayRounds; ++round) {
        std::printf("CPU in play, round %d:\n", round + 1);
        held.add(playWithMissile(session, gameArguments, FireKey::Held, Wakes::EachFrame));
        printRound("game, Up held", held);
        heldEachTick.add(playWithMissile(session, gameArguments, FireKey::Held, Wakes::EachTick));
        printRound("game waking each tick, Up held", heldEachTick);
        fired.add(playWithMissile(session, gameArguments, FireKey::Fired, Wakes::EachFrame));
        printRound("game, Up every 0.45 s", fired);
        firedEachTick.add(playWithMissile(session, gameArguments, FireKey::Fired, Wakes::EachTick));
        printRound("game waking each tick, every 0.45 s", firedEachTick);
        firedZoomed.add(playWithMissile(session, zoomed, FireKey::Fired, Wakes::EachFrame));
        printRound("game zoomed 2x, Up every 0.45 s", firedZoomed);
        bareCpu.push_back(bareFlightCpu(session));
        std::printf("  %-34s %5.2f %%\n", "bare window's flight", bareCpu.back());
    }
    Figures figures = held.figures("_held");
    figures.merge(fired.figures("_fired"));
    figures.merge(heldEachTick.figures("_held", "tick_"));
    figures.merge(firedEachTick.figures("_fired", "tick_"));
    figures.merge(firedZoomed.figures("_fired_zoom2"));
    figures.merge(Figures{
        // The peak memory stays the held runs' own, beside the bare window's.
        {"play_peak_rss_kb", held.peakKb},
        {"bare_cpu_percent_play", median(bareCpu)},
    });
    return figures;
}

// On a sound server of the session's own: the start-up of the game with its sound and its pad
// beside the game with both off, launched in turns; and the whole cost of play with the Up arrow
// pressed every 0.45 s, the sound server's share counted, with the sound on and muted, a round
// of each after the other.
Figures measureSoundAndPad(const e2e::XSession& session) {
    e2e::SoundServer server(session);
    if (!server.failure().empty()) {
        throw std::runtime_error(server.failure() + " (run ./tools/setup.sh test)");
    }
    const QString gameBinary = QStringLiteral(GAME_BINARY);
    const QStringList bothOff{QStringLiteral("--mute"), QStringLiteral("--no-pad")};
    launchAndWatch(session, gameBinary);
    launchAndWatch(session, gameBinary, bothOff);
    std::vector<double> withBoth, withNeither;
    for (int run = 0; run < StartupRuns; ++run) {
        withBoth.push_back(launchAndWatch(session, gameBinary).startupMs);
        withNeither.push_back(launchAndWatch(session, gameBinary, bothOff).startupMs);
    }
    GameRuns sound, muted;
    for (int round = 0; round < PlayRounds; ++round) {
        std::printf("Sound in play, round %d:\n", round + 1);
        sound.add(playWithMissile(session, {}, FireKey::Fired, Wakes::EachFrame,
                                  Looks::AtTheMissile, server.pid()));
        printRound("sound on", sound);
        muted.add(playWithMissile(session, {QStringLiteral("--mute")}, FireKey::Fired,
                                  Wakes::EachFrame, Looks::AtTheMissile, server.pid()));
        printRound("muted", muted);
    }
    return {
        {"sound_startup_ms", median(withBoth)},
        {"quiet_startup_ms", median(withNeither)},
        {"sound_system_cpu_percent_fired", median(sound.cpu, &CpuUse::system)},
        {"muted_system_cpu_percent_fired", median(muted.cpu, &CpuUse::system)},
    };
}

// The flushes of the game's main thread with fire pressed every 0.45 s, at the screen's pace and
// waking at every tick, each in a play of its own without the store of best games, whose
// recording of the run writes a line for every handler: each write left is a flush to the X
// server, but for the few wakes of the event loop by itself.
Figures flushesWhenFired(const e2e::XSession& session, const QStringList& gameArguments) {
    const QStringList arguments = gameArguments + QStringList{QStringLiteral("--no-keep")};
    Figures figures;
    for (Wakes wakes : {Wakes::EachFrame, Wakes::EachTick}) {
        const std::string prefix = wakes == Wakes::EachTick ? "tick_" : "";
        const GameRun run = playWithMissile(session, arguments, FireKey::Fired, wakes);
        figures[prefix + "flushes_per_s_fired"] = run.mainThread.writesPerS;
        std::printf("Flushes, Up every 0.45 s%s: %.1f a second\n",
                    wakes == Wakes::EachTick ? ", waking at each tick" : "",
                    run.mainThread.writesPerS);
    }
    return figures;
}

// The refresh rate of the session's screen as Qt reports it, whose pace the game keeps.
Figures screenRate() {
    return {{"screen_refresh_hz", QGuiApplication::primaryScreen()->refreshRate()}};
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

// The screen is read through Qt on X, on the session's display.
std::unique_ptr<QGuiApplication> screenReader(const e2e::XSession& session) {
    QProcessEnvironment environment = session.environment();
    for (const char* name : {"DISPLAY", "XDG_RUNTIME_DIR"}) {
        qputenv(name, environment.value(QLatin1StringView(name)).toLocal8Bit());
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "zorvani-bench";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// The game at the screen's pace against the game waking at every tick and against the bare
// window's flight, all from the same rounds.
Figures paceRatios(const Figures& f) {
    Figures ratios;
    for (const char* play : {"_held", "_fired"}) {
        for (const char* part : {"system_cpu_percent", "cpu_percent", "wakes_per_s"}) {
            const std::string key = part + std::string(play);
            ratios[key + "_vs_tick"] = f.at(key) / f.at("tick_" + key);
        }
        const std::string alone = "cpu_percent" + std::string(play);
        ratios[alone + "_vs_bare"] = f.at(alone) / f.at("bare_cpu_percent_play");
        ratios["tick_" + alone + "_vs_bare"] =
            f.at("tick_" + alone) / f.at("bare_cpu_percent_play");
    }
    ratios["flushes_per_s_fired_vs_tick"] =
        f.at("flushes_per_s_fired") / f.at("tick_flushes_per_s_fired");
    return ratios;
}

}  // namespace

Figures measureRealWindow(const QStringList& gameArguments) {
    e2e::XSession session;
    if (!session.failure().empty()) {
        throw std::runtime_error(session.failure());
    }
    std::printf("Real window on Xvfb %s with openbox\n", qPrintable(session.display()));
    std::unique_ptr<QGuiApplication> probe = screenReader(session);
    Figures figures = paceOfTimers(session, gameArguments);
    figures.merge(screenRate());
    figures.merge(compareWithBareWindow(session));
    Figures play = playFiveRounds(session, gameArguments);
    figures["peak_rss_kb"] = std::max(figures["peak_rss_kb"], play["play_peak_rss_kb"]);
    figures.merge(play);
    figures.merge(flushesWhenFired(session, gameArguments));
    figures.merge(paceRatios(figures));
    figures.merge(measureSoundAndPad(session));
    return figures;
}

namespace {

// Ten seconds of the game on Wayland, played as playWithMissile plays it on X with Up pressed
// every 0.45 s, unlooked at; its CPU use with the compositor's.
GameRun playOnWayland(const e2e::WaylandSession& session, const QStringList& gameArguments) {
    e2e::WaylandGame game(session, QStringLiteral(GAME_BINARY), gameArguments);
    if (!game.failure().empty()) {
        throw std::runtime_error("the game did not start on Wayland: " + game.failure());
    }
    if (!game.press(QStringList(StepsToSafety, QStringLiteral("Right")), milliseconds(20))) {
        throw std::runtime_error("the ship could not be stepped to safety on Wayland");
    }
    sleepFor(milliseconds(500));
    CpuMeter meter({game.pid(), session.compositorPid()});
    MainThreadMeter mainThread(game.pid());
    GameRun run;
    run.sightings =
        playThrough(meter.start(),
                    [&] {
                        if (!session.input(QStringLiteral("press Up"))) {
                            throw std::runtime_error("wayland-input could not press Up");
                        }
                    },
                    {});
    run.cpu = meter.percent();
    run.mainThread = mainThread.perSecond();
    run.peakKb = peakResidentKiB(game.pid());
    std::optional<e2e::PlayfieldPixels> pixels = game.playfield();
    run.lost = pixels && pixels->gameOverFrameShown();
    if (!game.running()) {
        throw std::runtime_error("the game ended during play on Wayland");
    }
    return run;
}

}  // namespace

// A look through screencopy makes the compositor render its output anew, which costs it many
// times what a look costs the X server: both sides play unlooked at here, in turns, so that they
// meet the same load.
Figures measureWaylandWindow(const QStringList& gameArguments) {
    e2e::XSession x;
    e2e::WaylandSession wayland;
    for (const std::string& failure : {x.failure(), wayland.failure()}) {
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
    }
    std::printf("Real window on sway headless, and on Xvfb %s with openbox in turns\n",
                qPrintable(x.display()));
    std::unique_ptr<QGuiApplication> probe = screenReader(x);
    GameRuns onX, onWayland;
    for (int round = 0; round < PlayRounds; ++round) {
        onX.add(playWithMissile(x, gameArguments, FireKey::Fired, Wakes::EachFrame, Looks::None));
        onWayland.add(playOnWayland(wayland, gameArguments));
        std::printf(
            "  round %d, Up every 0.45 s: on X %5.2f %%, whole cost %5.2f %%; "
            "on Wayland %5.2f %%, with the compositor %5.2f %%\n",
            round + 1, onX.cpu.back().program, onX.cpu.back().system, onWayland.cpu.back().program,
            onWayland.cpu.back().system);
    }
    Figures figures{
        {"x_unlooked_system_cpu_percent_fired", median(onX.cpu, &CpuUse::system)},
        {"wayland_system_cpu_percent_fired", median(onWayland.cpu, &CpuUse::system)},
        {"wayland_cpu_percent_fired", median(onWayland.cpu, &CpuUse::program)},
        {"wayland_wakes_per_s_fired", median(onWayland.wakesPerS)},
        {"wayland_lost_during_fired", onX.lost || onWayland.lost ? 1 : 0},
    };
    figures["wayland_to_x_system_cpu_fired"] = figures["wayland_system_cpu_percent_fired"] /
                                               figures["x_unlooked_system_cpu_percent_fired"];
    return figures;
}

}  // namespace zorvani::bench
