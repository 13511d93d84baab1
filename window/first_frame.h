// SPDX-License-Identifier: MIT
// Work that would delay the window's first appearance, put off until it has shown.
#pragma once

#include <functional>

class QWidget;

namespace zorvani {

// Runs `then` once, in the event loop's next turn after `window` first painted.
void afterFirstFrame(QWidget& window, std::function<void()> then);

}  // namespace zorvani
