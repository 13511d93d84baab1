// SPDX-License-Identifier: MIT
#include "window/frame_pace.h"

#include <QScreen>
#include <QWidget>

namespace zorvani {

// Turns the refresh rate of the widget's screen into whole nanoseconds, cutting off the fraction:
// 60 Hz gives 16,666,666 ns.
FrameTime framePeriod(const QWidget& widget) {
    constexpr double UnknownRate = 60;
    const QScreen* screen = widget.screen();
    const double rate = screen && screen->refreshRate() > 0 ? screen->refreshRate() : UnknownRate;
    return std::chrono::duration_cast<FrameTime>(std::chrono::duration<double>(1 / rate));
}

}  // namespace zorvani
