#!/usr/bin/env bash
# Runs a command on a private Xvfb display under a window manager, and stops
# both afterwards. With --busy every core spins meanwhile, so that a test whose
# outcome hangs on a race with the manager meets the slow side of it.
#
# Usage: tools/with_window_manager.sh [--busy] <window manager> <command>...
# Exits 77 (skipped) when the display or the manager cannot be had, unless CI
# is set, where that is a failure.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/x11.sh"

busy=0
if [ "${1:-}" = --busy ]; then
    busy=1
    shift
fi
manager=$1
shift

SPINNERS=()
cleanup() {
    [ ${#SPINNERS[@]} -gt 0 ] && kill "${SPINNERS[@]}" 2>/dev/null
    stop_x11
}
trap cleanup EXIT

unavailable() {
    echo "$1" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
}
command -v Xvfb >/dev/null || unavailable "Xvfb is not installed"
command -v "$manager" >/dev/null || unavailable "$manager is not installed"
start_x11 "$manager" || unavailable "no display with $manager"

if [ $busy -eq 1 ]; then
    for _ in $(seq "$(nproc)"); do
        # Bounded, so that nothing spins on if this script is killed hard.
        timeout 600 sh -c 'while :; do :; done' &
        SPINNERS+=($!)
    done
fi
echo "== $* on $DISPLAY under $manager$([ $busy -eq 1 ] && echo ", $(nproc) cores busy")"
"$@"
