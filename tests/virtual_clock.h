// SPDX-License-Identifier: MIT
// The window's timers on a clock that moves only when the test moves it, so that a test of play
// waits no longer than the event loop takes to turn.
#pragma once

#include <QCoreApplication>
#include <chrono>

#include "window/window.h"

namespace zorvani {

class VirtualClock {
public:
    GameWindow::Clock source() {
        return [this] { return now_; };
    }

    // Moves the time on by `span`, a millisecond at a time: at each, `atMs` runs with the
    // milliseconds since the run began, then the window delivers what fell due and Qt handles
    // what it posted.
    template <typename AtMs>
    void run(GameWindow& window, std::chrono::milliseconds span, AtMs atMs) {
        for (std::chrono::milliseconds ms{0}; ms < span; ++ms) {
            now_ += std::chrono::milliseconds(1);
            atMs(ms.count());
            window.deliverDueTicks();
            QCoreApplication::processEvents();
        }
    }

    void run(GameWindow& window, std::chrono::milliseconds span) {
        run(window, span, [](long long) {});
    }

private:
    TimerSchedule::Time now_{};
};

}  // namespace zorvani
