// SPDX-License-Identifier: MIT
// What asks the game to end from outside it, taken as a request to close its window: the signals
// that ask a program to end, and another program destroying the window.
#pragma once

#include <QWidget>

namespace zorvani {

// From here on a write to a pipe whose reader has gone, or past the file-size limit (ulimit -f),
// fails with EPIPE or EFBIG as a failed write, instead of killing the program by SIGPIPE or
// SIGXFSZ.
void failWritesInsteadOfDying();

// From here on SIGTERM, SIGINT and SIGHUP close `window` as the window manager's close does,
// from the event loop, so that the game ends with status 0.
void closeOnTerminationSignals(QWidget& window);

// From here on `window` closes, as the window manager's close does, when another program destroys
// its X window (xdotool windowclose, xkill -id): without it the game would run on unseen.
void closeWhenDestroyed(QWidget& window);

}  // namespace zorvani
