// SPDX-License-Identifier: MIT
// A window's clock that moves only when the test moves it, so that a test of play or of
// watching waits no longer than the event loop takes to turn.
#pragma once

#include <QCoreApplication>
#include <chrono>

#include "window/watch.h"
#include "window/window.h"

namespace zorvani {

class VirtualClock {
public:
    PlayfieldView::Clock source() {
        return [this] { return now_; };
    }

    // Moves the time on by `span`, a millisecond at a time: at each, `atMs` runs with the
    // milliseconds since the run began, then the window plays what fell due and Qt handles
    // what it posted.
    template <typename Window, typename AtMs>
    void run(Window& window, std::chrono::milliseconds span, AtMs atMs) {
        for (std::chrono::milliseconds ms{0}; ms < span; ++ms) {
            now_ += std::chrono::milliseconds(1);
            atMs(ms.count());
            playDue(window);
            QCoreApplication::processEvents();
        }
    }

    template <typename Window>
    void run(Window& window, std::chrono::milliseconds span) {
        run(window, span, [](long long) {});
    }

private:
    static void playDue(GameWindow& window) { window.deliverDueTicks(); }
    static void playDue(WatchWindow& window) { window.playDue(); }

    TimerSchedule::Time now_{};
};

}  // namespace zorvani
