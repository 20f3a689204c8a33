#!/usr/bin/env bash
# The program reads no command line, the toolkit's own options included:
# started with them it opens exactly as it does without them, at its place
# and 140 pixels wide with the manager's frame. Runs in the session that
# tools/with_session.sh starts: on a Wayland desktop the program must choose
# its X server, XWayland, of its own accord.
#
# Usage: test_command_line.sh <program>
set -euo pipefail
program=$1
WORK=$(mktemp -d)
PROGRAM_PID=
cleanup() {
    [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# Options that Qt takes for itself, each of which would show if it were taken.
QT_OPTIONS=(-style windows -stylesheet 'QWidget { background: red }' -reverse
    -qwindowgeometry 10x10+5000+5000 -qwindowtitle Other -platform offscreen -display :9999)

# What the display shows of the program's window, once it keeps still.
# describe <name> [arguments...]: prints it and saves a picture as <name>.png.
describe() {
    local name=$1 window= previous= now
    shift
    # In a scratch directory, and with no platform forced by the caller.
    (cd "$WORK" && exec env -u QT_QPA_PLATFORM "$program" "$@") >"$WORK/$name.log" 2>&1 &
    PROGRAM_PID=$!
    # Searched again and again: a search dies of an X error when a window
    # that it looks at goes away meanwhile.
    for _ in $(seq 150); do
        window=$(xdotool search --onlyvisible --pid "$PROGRAM_PID" --name '^Prime number$' \
            2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 0.2
    done
    if [ -z "$window" ]; then
        cat "$WORK/$name.log" >&2
        echo "FAIL: $name: no window titled Prime number appeared" >&2
        exit 1
    fi
    for _ in $(seq 50); do
        now=$(xwininfo -id "$window" | grep -E 'Absolute|Width|Height'
            xprop -id "$window" _NET_FRAME_EXTENTS)
        [ "$now" = "$previous" ] && break
        previous=$now
        sleep 0.3
    done
    # The focus leaves the text box, whose cursor blinks, for the Start button.
    xdotool windowactivate --sync "$window" key --window "$window" Tab
    sleep 0.5
    echo "$now"
    xprop -id "$window" WM_CLASS _NET_WM_NAME
    import -window "$window" "$WORK/$name.png"
    kill "$PROGRAM_PID"
    wait "$PROGRAM_PID" 2>/dev/null || true
    PROGRAM_PID=
}

plain=$(describe plain)
echo "== without options"
echo "$plain"
width=$(sed -n 's/^ *Width: //p' <<<"$plain")
read -r left right _ <<<"$(sed -n 's/.*= //p' <<<"$plain" | head -n 1 | tr -d ',')"
outer=$((width + left + right))
if [ "$outer" -ne 140 ]; then
    echo "FAIL: the window is $outer pixels wide with its frame, not 140" >&2
    exit 1
fi

with_options=$(describe options "${QT_OPTIONS[@]}")
if [ "$with_options" != "$plain" ]; then
    echo "== with ${QT_OPTIONS[*]}"
    echo "$with_options"
    echo "FAIL: the toolkit's options changed the window" >&2
    exit 1
fi
different=$(compare -metric AE "$WORK/plain.png" "$WORK/options.png" null: 2>&1) || true
if [ "$different" != 0 ]; then
    echo "FAIL: with the toolkit's options, $different pixels of the window differ" >&2
    exit 1
fi
echo "PASS: the toolkit's options change nothing"
