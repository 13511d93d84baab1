// SPDX-License-Identifier: MIT
// Work that would delay the window's first appearance, put off until it has shown.
#pragma once

#include <functional>

class QWidget;
struct xcb_connection_t;

namespace zorvani {

// Runs `then` once, in the event loop's next turn after `window` first painted.
void afterFirstFrame(QWidget& window, std::function<void()> then);

// The application's connection to the X server; none on another platform.
xcb_connection_t* x11Connection();

}  // namespace zorvani
