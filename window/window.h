// SPDX-License-Identifier: MIT
// The game window frmZorvani: delivers timer ticks, keys and clicks to the game's handlers, one
// at a time, and shows what each handler wrote.
#pragma once

#include <QTimer>
#include <functional>
#include <optional>

#include "game/events.h"
#include "game/listeners.h"
#include "model/timers.h"
#include "window/key_repeat.h"
#include "window/view.h"

namespace zorvani {

// When the window wakes to deliver the ticks that fell due on the game's clock. Either way every
// tick runs at its own time on the game's clock, in the same order: only the wakes differ.
enum class WakePace {
    // At most once a display frame, and at once for input: the game's own way.
    EachFrame,
    // At every tick's due time, as the game did before it kept the screen's pace; for the tests
    // and the benchmark to compare with.
    EachTick,
};

class GameWindow : public PlayfieldView {
public:
    explicit GameWindow(Game& game, Clock clock = steadyNow);

    // Once the window's wake has come, delivers every tick due by the clock's time now, in order,
    // and shows what they changed at once; then sets the next wake. The window's own wake timer
    // calls this, and a test calls it after moving its virtual clock.
    void deliverDueTicks();

    void setWakePace(WakePace pace);
    // The frame the window keeps the pace of in place of its screen's, for tests of other screens.
    void setFramePeriod(TimerSchedule::Time period);

    // Told of every tick right before its handler runs: when it was due and when it came, on the
    // game's clock. The game sets none; it is here for the pace benchmark, because the timers'
    // pace can be measured only inside the real window's event loop, and an observer left unset
    // costs one test a tick.
    using TickObserver =
        std::function<void(TimerId, TimerSchedule::Time due, TimerSchedule::Time delivered)>;
    void setTickObserver(TickObserver observer) { tickObserver_ = std::move(observer); }

    // Tells `listener` from now on of every handler this window runs and of every pause, after
    // the listeners added before it; a null one is left out. Where the game is put together
    // (window/main.cpp) the --record recorder comes first, then the store's run, then the bar's
    // notes of the store, which read the table once the run has entered a lost game in it, then
    // the sound.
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
    // Every event of the game comes in here at `at` on the game's clock and goes to its handler,
    // its listeners told before and after.
    void deliver(const Event& event, TimerSchedule::Time at);
    // Every tick due by `by`, in order, each at its own due time.
    void deliverTicksDueBy(TimerSchedule::Time by);
    // Skips the ticks missed while the window stalled, on each timer's grid.
    void skipMissedTicks(TimerSchedule::Time now);
    // An input at `now` on the game's clock in a turn of its own: the ticks due before it, then
    // its event if it has one, and what they changed on the screen.
    void deliverInput(TimerSchedule::Time now, const std::optional<Event>& event);
    void press(const KeyDown& keyDown);
    void click(Button button);
    void armWake();
    TimerSchedule::Time framePeriod() const;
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
    WakePace pace_ = WakePace::EachFrame;
    std::optional<TimerSchedule::Time> framePeriod_;
    TimerSchedule::Time wakeAt_{};
    std::optional<TimerSchedule::Time> lastWake_;  // of the timers, not of input
    TickObserver tickObserver_;
    DeliveryListeners listeners_;
    KeyRepeats keyRepeats_;
};

}  // namespace zorvani
