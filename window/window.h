// SPDX-License-Identifier: MIT
// The game window frmZorvani: delivers timer ticks, keys and clicks to the game's handlers, one
// at a time, and shows what each handler wrote.
#pragma once

#include <QTimer>
#include <functional>

#include "game/game.h"
#include "model/timers.h"
#include "replay/script.h"
#include "window/recorder.h"
#include "window/view.h"

namespace zorvani {

class GameWindow : public PlayfieldView {
public:
    explicit GameWindow(Game& game);

    // Told of every tick right before its handler runs: when it was due and when it came. The
    // game sets none; it is here for the pace benchmark, because the timers' pace can be measured
    // only inside the real window's event loop, and an observer left unset costs one test a tick.
    using TickObserver =
        std::function<void(TimerId, TimerSchedule::Time due, TimerSchedule::Time delivered)>;
    void setTickObserver(TickObserver observer) { tickObserver_ = std::move(observer); }

    // Keeps the game in `recorder` from now on: every handler's line before it runs.
    void setRecorder(Recorder* recorder) { recorder_ = recorder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void click(Button button);
    void deliverKey(std::int16_t keyCode, std::int16_t shift);
    void deliverDueTicks();
    void armWake();
    void readWindowRect();
    template <typename Run>
    QRegion runHandler(const replay::Command& event, Run run);

    Game& game_;
    TimerSchedule::Time opened_;
    TimerSchedule schedule_;
    QTimer wake_;
    TickObserver tickObserver_;
    Recorder* recorder_ = nullptr;
};

}  // namespace zorvani
