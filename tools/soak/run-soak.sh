#!/bin/bash
# SPDX-License-Identifier: MIT
# run-soak.sh EVENTS SEED GENERATOR REPLAY CHECKER: plays EVENTS random events through the replay
# tool and checks the rules' invariants on every state it prints. Fails when the tool crashes,
# reports a sanitizer error, rejects a line or stops early, or when an invariant breaks.
set -u
events=$1 seed=$2 generator=$3 replay=$4 checker=$5

start=$(date +%s%N)
totals=$(mktemp)
trap 'rm -f "$totals"' EXIT
"$generator" "$events" "$seed" | "$replay" | "$checker" "$events" | tee "$totals"
status=("${PIPESTATUS[@]}")
end=$(date +%s%N)

echo "soak: $events events, seed $seed, $(((end - start) / 1000000)) ms"
# A replay that crashed or reported an error is named first, as the checker then fails too; it
# ends by a broken pipe (141) only when the checker stopped reading at a broken invariant.
if [ "${status[1]}" -ne 0 ] && [ "${status[1]}" -ne 141 ]; then
    echo "soak: zorvani-replay exited with status ${status[1]}"
    exit 1
fi
if [ "${status[2]}" -ne 0 ]; then
    echo "soak: the invariant checker failed (status ${status[2]})"
    exit 1
fi
if [ "${status[0]}" -ne 0 ] || [ "${status[1]}" -ne 0 ]; then
    echo "soak: the event generator or zorvani-replay exited with status ${status[0]} / ${status[1]}"
    exit 1
fi
# A soak that never hits, loses, restarts or clears a wave has not played the game.
for what in hits "games lost" restarts "waves cleared"; do
    if grep -q "$what 0," "$totals"; then
        echo "soak: the run had no $what"
        exit 1
    fi
done
