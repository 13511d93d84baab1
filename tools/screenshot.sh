#!/bin/sh
# SPDX-License-Identifier: MIT
# screenshot.sh GAME OUTPUT.png: the README's picture of the game, taken from the real window under
# Xvfb and openbox, title bar included: a screen just larger than the playfield, the game maximized
# on it, the ship stepped out of the first shots' way, a missile launched, shots falling.
set -eu
game=$1
output=$2
runtime=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the file.
Xvfb -displayfd 3 -screen 0 820x660x24 -nolisten tcp 3> "$runtime/display" > /dev/null 2>&1 &
pids="$! $pids"
until [ -s "$runtime/display" ]; do sleep 0.1; done
# The game keeps its best games in the temporary folder, not in the user's.
export DISPLAY=:$(cat "$runtime/display") XDG_RUNTIME_DIR=$runtime XDG_DATA_HOME=$runtime
openbox > /dev/null 2>&1 &
pids="$! $pids"
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.1; done
"$game" &
pids="$! $pids"
# The first shots strike the ship where it starts within a second.
until window=$(xdotool search --onlyvisible --name '^Zorvani'); do sleep 0.02; done
xdotool windowactivate --sync "$window"
xdotool key --delay 20 Right Right Right Right Right Right Right Right Right Right Right Right Right Right Right
sleep 1.2
xdotool key Up
sleep 0.12
import -window root "$output"
