// The game window frmZorvani: delivers timer ticks, keys and clicks to the game's handlers, one
// at a time, and shows what each handler wrote.
#pragma once

#include <QTimer>
#include <functional>

#include "game/game.h"
#include "model/timers.h"
#include "window/view.h"

namespace zorvani {

class GameWindow : public PlayfieldView {
public:
    explicit GameWindow(Game& game);

    // The window's virtual key code for a Qt key; none of 37 to 39 unless it is an arrow key.
    static std::int16_t virtualKeyCode(int qtKey);

    // Told of every tick right before its handler runs: when it was due and when it came.
    // Lets the benchmarks check the timers' pace in the real event loop.
    using TickObserver =
        std::function<void(TimerId, TimerSchedule::Time due, TimerSchedule::Time delivered)>;
    void setTickObserver(TickObserver observer) { tickObserver_ = std::move(observer); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void deliver(Handler handler);
    void deliverKey(std::int16_t keyCode, std::int16_t shift);
    void deliverDueTicks();
    void armWake();
    void readWindowRect();
    template <typename Run>
    QRegion runHandler(Run run);

    Game& game_;
    TimerSchedule schedule_;
    QTimer wake_;
    TickObserver tickObserver_;
};

}  // namespace zorvani
