// SPDX-License-Identifier: MIT
// The game window frmZorvani: delivers timer ticks, keys and clicks to the game's handlers, one
// at a time, and shows what each handler wrote.
#pragma once

#include <QTimer>
#include <functional>

#include "game/events.h"
#include "game/listeners.h"
#include "model/timers.h"
#include "window/key_repeat.h"
#include "window/view.h"

namespace zorvani {

class GameWindow : public PlayfieldView {
public:
    explicit GameWindow(Game& game, Clock clock = steadyNow);

    // Delivers every tick due by the clock's time now, then waits for the next one; the window's
    // own wake-up does this, and a test calls it after moving its virtual clock.
    void deliverDueTicks();

    // Told of every tick right before its handler runs: when it was due and when it came, on the
    // game's clock. The game sets none; it is here for the pace benchmark, because the timers'
    // pace can be measured only inside the real window's event loop, and an observer left unset
    // costs one test a tick.
    using TickObserver =
        std::function<void(TimerId, TimerSchedule::Time due, TimerSchedule::Time delivered)>;
    void setTickObserver(TickObserver observer) { tickObserver_ = std::move(observer); }

    // Tells `listener` from now on of every handler this window runs and of every pause, after
    // the listeners added before it; a null one is left out. Where the game is put together
    // (window/main.cpp) the --record recorder comes first, then the store's run.
    void addListener(DeliveryListener* listener) { listeners_.add(listener); }

    // P and the Pause key pause the game and go on. While paused no handler runs but Restart!
    // and Quit, which end the pause first, and the game's clock stands still.
    bool paused() const { return gameClock_.paused(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void togglePause() override { paused() ? goOn() : pause(); }

private:
    // Every event of the game comes in here and goes to its handler, its listeners told before
    // and after; what it changed reaches the screen at the end of the turn.
    void deliver(const Event& event);
    // One event in a turn of its own, a key's or a click's, and what it changed on the screen.
    void deliverInATurn(const Event& event);
    void press(const KeyDown& keyDown);
    void click(Button button);
    void armWake();
    void readWindowRect();
    // The time on the game's clock, which leaves out every pause.
    TimerSchedule::Time gameTime() const;
    // The same, as the listeners are told it: in milliseconds since the window opened.
    std::int64_t gameMs() const;
    void pause();
    void goOn();

    Game& game_;
    Clock clock_;
    GameClock gameClock_;
    TimerSchedule::Time opened_;
    TimerSchedule schedule_;
    QTimer wake_;
    TickObserver tickObserver_;
    DeliveryListeners listeners_;
    KeyRepeats keyRepeats_;
};

}  // namespace zorvani
