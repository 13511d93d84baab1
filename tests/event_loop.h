// SPDX-License-Identifier: MIT
// Runs the application's event loop until the game ends it, or gives up after a while.
#pragma once

#include <QApplication>
#include <QTimer>

namespace zorvani {

// True when something quit the event loop before the time-out.
inline bool eventLoopQuits(int timeoutMs = 5000) {
    bool timedOut = false;
    QTimer::singleShot(timeoutMs, [&] {
        timedOut = true;
        QApplication::quit();
    });
    QApplication::exec();
    return !timedOut;
}

}  // namespace zorvani
