// SPDX-License-Identifier: MIT
// The signals that ask a program to end, taken as a request to close the game's window.
#pragma once

#include <QWidget>

namespace zorvani {

// From here on SIGTERM, SIGINT and SIGHUP close `window` as the window manager's close does,
// from the event loop, so that the game ends with status 0.
void closeOnTerminationSignals(QWidget& window);

}  // namespace zorvani
