// SPDX-License-Identifier: MIT
// The timers' pace in the event loop of a real game window: plays for five seconds with a missile
// kept in flight, notes when every tick was due and when it came, and prints the figures as one
// JSON object. With --record FILE the window keeps the game in FILE meanwhile.
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "keep/recorder.h"
#include "window/window.h"

namespace zorvani {
namespace {

using Time = TimerSchedule::Time;
using std::chrono::milliseconds;

constexpr milliseconds PlayTime(5000);

struct Delivery {
    TimerId timer;
    Time due;
    Time delivered;
};

double toMs(Time t) {
    return std::chrono::duration<double, std::milli>(t).count();
}

// Ticks per second between a timer's first and last tick.
double ticksPerSecond(const std::vector<Delivery>& deliveries, TimerId timer) {
    std::vector<Time> times;
    for (const Delivery& d : deliveries) {
        if (d.timer == timer) {
            times.push_back(d.delivered);
        }
    }
    if (times.size() < 2) {
        return 0;
    }
    return static_cast<double>(times.size() - 1) * 1000 / toMs(times.back() - times.front());
}

// The missile's ticks a second over its flights on the game's clock: each flight from its first
// tick's due time to one interval after its last, so that a tick skipped shows as one missing.
// A flight begins when a key launches the missile, which lands off the last flight's grid; the
// next launch waits for the key that the flight's last tick asked for, however late it came.
double missileTicksPerSecond(const std::vector<Delivery>& deliveries) {
    constexpr Time Interval = milliseconds(10);
    int ticks = 0;
    Time flown{};
    const Delivery* flightStart = nullptr;
    const Delivery* last = nullptr;
    for (const Delivery& d : deliveries) {
        if (d.timer != TimerId::Missile) {
            continue;
        }
        if (!last || (d.due - last->due) % Interval != Time{}) {
            if (last) {
                flown += last->due - flightStart->due + Interval;
            }
            flightStart = &d;
        }
        ++ticks;
        last = &d;
    }
    if (!last) {
        return 0;
    }
    flown += last->due - flightStart->due + Interval;
    return ticks * 1000 / toMs(flown);
}

// The time between two missile ticks of one flight, those due one interval apart.
std::vector<double> missileIntervalsMs(const std::vector<Delivery>& deliveries) {
    std::vector<double> intervals;
    const Delivery* last = nullptr;
    for (const Delivery& d : deliveries) {
        if (d.timer != TimerId::Missile) {
            continue;
        }
        if (last && d.due - last->due == milliseconds(10)) {
            intervals.push_back(toMs(d.delivered - last->delivered));
        }
        last = &d;
    }
    std::sort(intervals.begin(), intervals.end());
    return intervals;
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    auto rank = static_cast<std::size_t>(p / 100 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[rank];
}

// How long after its due time each tick came, sorted.
std::vector<double> latenessMs(const std::vector<Delivery>& deliveries) {
    std::vector<double> lateness;
    for (const Delivery& d : deliveries) {
        lateness.push_back(toMs(d.delivered - d.due));
    }
    std::sort(lateness.begin(), lateness.end());
    return lateness;
}

int earlyTicks(const std::vector<Delivery>& deliveries) {
    return static_cast<int>(std::count_if(deliveries.begin(), deliveries.end(),
                                          [](const Delivery& d) { return d.delivered < d.due; }));
}

// An Up arrow as the keyboard delivers it; it launches only once the last flight has ended.
void pressUp(QWidget& window) {
    QCoreApplication::postEvent(&window,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier));
}

QJsonObject summary(const std::vector<Delivery>& deliveries, const Game& game) {
    std::vector<double> intervals = missileIntervalsMs(deliveries);
    return {
        {"missile_ticks_per_s", missileTicksPerSecond(deliveries)},
        {"fleet_ticks_per_s", ticksPerSecond(deliveries, TimerId::Fleet)},
        {"shot_ticks_per_s", ticksPerSecond(deliveries, TimerId::Shot)},
        {"missile_interval_p50_ms", percentile(intervals, 50)},
        {"missile_interval_p99_ms", percentile(intervals, 99)},
        {"missile_interval_min_ms", intervals.empty() ? 0 : intervals.front()},
        {"early_ticks", earlyTicks(deliveries)},
        {"tick_lateness_p99_ms", percentile(latenessMs(deliveries), 99)},
        {"ticks", static_cast<int>(deliveries.size())},
        {"game_over", game.scene.fradestroyed.Visible},
    };
}

}  // namespace
}  // namespace zorvani

int main(int argc, char* argv[]) {
    using namespace zorvani;
    std::unique_ptr<Recorder> recorder;
    if (argc == 3 && std::string_view(argv[1]) == "--record") {
        std::string error;
        recorder = Recorder::create(argv[2], error);
        if (!recorder) {
            std::fprintf(stderr, "zorvani-bench-pace: %s\n", error.c_str());
            return 2;
        }
    }
    QApplication app(argc, argv);
    Game game;
    GameWindow window(game);
    window.addListener(recorder.get());
    std::vector<Delivery> deliveries;
    deliveries.reserve(1000);
    window.setTickObserver([&](TimerId timer, Time due, Time delivered) {
        deliveries.push_back({timer, due, delivered});
        // Handled right after this tick: a flight that the tick ends is followed by the next.
        if (timer == TimerId::Missile) {
            pressUp(window);
        }
    });
    window.showMaximized();
    pressUp(window);
    QTimer::singleShot(PlayTime, &app, &QCoreApplication::quit);
    QApplication::exec();
    std::printf("%s\n",
                QJsonDocument(summary(deliveries, game)).toJson(QJsonDocument::Compact).data());
    return 0;
}
