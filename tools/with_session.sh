#!/usr/bin/env bash
# Runs a command in a desktop session of its own (tools/session.sh), and ends
# the session afterwards. With --busy every core spins meanwhile, so that a
# test whose outcome hangs on a race with the manager meets the slow side of
# it.
#
# Usage: tools/with_session.sh [--busy] <session> <command>...
# The sessions are listed in tools/sessions.txt.
# The command finds the manager's process in PRIMORA_WINDOW_MANAGER_PID, to
# stall it the way a busy machine does.
# Exits 77 (skipped) when the session cannot be had, saying why. Where CI is
# set that is a failure, unless this machine cannot give the session at all.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

busy=0
if [ "${1:-}" = --busy ]; then
    busy=1
    shift
fi
session=$1
shift

SPINNERS=()
cleanup() {
    [ ${#SPINNERS[@]} -gt 0 ] && kill "${SPINNERS[@]}" 2>/dev/null
    stop_session
}
trap cleanup EXIT

if ! start_session "$session"; then
    echo "No $session session: $SESSION_REASON" >&2
    [ -n "${CI:-}" ] && [ "$SESSION_IMPOSSIBLE" -ne 1 ] && exit 1
    exit 77
fi

export PRIMORA_WINDOW_MANAGER_PID
PRIMORA_WINDOW_MANAGER_PID=$(session_manager_pid)

if [ $busy -eq 1 ]; then
    for _ in $(seq "$(nproc)"); do
        # Bounded, so that nothing spins on if this script is killed hard.
        timeout 600 sh -c 'while :; do :; done' &
        SPINNERS+=($!)
    done
fi
echo "== $* in a $session session (${DISPLAY:-no X server}${WAYLAND_DISPLAY:+, Wayland}$(
    [ $busy -eq 1 ] && echo ", $(nproc) cores busy"))"
"$@"
