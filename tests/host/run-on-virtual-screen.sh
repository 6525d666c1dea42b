#!/usr/bin/env bash
# Runs a program on a virtual X screen of its own (Xvfb, on a free display number), within a hard
# time limit, and takes the screen down afterwards whatever happened.
#
# Usage: run-on-virtual-screen.sh SECONDS PROGRAM [ARGUMENTS...]
set -uo pipefail

limit="$1"
shift

work=$(mktemp -d)
xvfb="" program=""

cleanup() {
    [[ -n "$program" ]] && kill "$program" 2>/dev/null
    if [[ -n "$xvfb" ]]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Xvfb picks a display number no other server holds and writes it to the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!

for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
    fi
    sleep 0.1
done
[[ -s "$work/display" ]] || { echo "Xvfb gave no display number"; cat "$work/xvfb.log"; exit 1; }

export DISPLAY=":$(head -n 1 "$work/display")"
# One thread each for OCR, which otherwise fans out over every core for a few lines of text.
export OMP_THREAD_LIMIT=1
echo "virtual screen $DISPLAY"

timeout --kill-after=5 "$limit" "$@" &
program=$!
wait "$program"
status=$?
program=""
(( status == 124 )) && echo "FAIL: stopped after $limit s"
exit "$status"
