// SPDX-License-Identifier: MIT
// The screen's pace: a window wakes at most once a display frame to deliver what fell due, and
// paints and flushes it once. No screen shows more pictures than its frames.
#pragma once

#include <algorithm>
#include <chrono>

class QWidget;

namespace zorvani {

using FrameTime = std::chrono::nanoseconds;

// The time between two frames of the screen that `widget` shows on: its refresh rate as Qt
// reports it, 60 Hz where it reports none.
FrameTime framePeriod(const QWidget& widget);

// When a window that last woke for its timers at `lastWake` wakes again for what falls due at
// `due`: never before that, and not within a frame of the last wake.
constexpr FrameTime nextFrameWake(FrameTime due, FrameTime lastWake, FrameTime period) {
    return std::max(due, lastWake + period);
}

// The window has stalled when it comes to a tick more than this many frames after it fell due:
// kept from running by the machine, not waiting for its next frame, which comes within one.
inline constexpr int StallFrames = 3;

}  // namespace zorvani
