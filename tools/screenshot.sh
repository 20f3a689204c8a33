#!/usr/bin/env bash
# Takes docs/screenshot.png: Primora after a search for 100, with the box that
# tells the count, on a private Xvfb display with openbox. Everything outside
# the two windows is transparent.
#
# Usage: tools/screenshot.sh   (builds and shoots the program preset's tree)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

OUTPUT="$ROOT/docs/screenshot.png"
# Seconds to wait for each window to appear.
WINDOW_TIMEOUT=20
# Captures, 0.2 s apart, until two in a row are the same.
SETTLE_TRIES=25
# Tall enough for the list to show all 25 primes; the width is the window's own.
WINDOW_HEIGHT=420
# Pixels between the window and the box, which is moved beside it.
GAP=8

ensure_packages "${PROGRAM_PACKAGES[@]}" xvfb openbox x11-utils xdotool imagemagick
build_preset program

source "$ROOT/tools/session.sh"
WORK=$(mktemp -d)
PROGRAM_PID=
cleanup() {
    if [ -n "$PROGRAM_PID" ]; then
        kill "$PROGRAM_PID" 2>/dev/null || true
    fi
    stop_session
    rm -rf "$WORK"
}
trap cleanup EXIT

start_session openbox || { echo "no openbox session: $SESSION_REASON" >&2; exit 1; }

# Started in a scratch directory, so that nothing it might write lands here.
(cd "$WORK" && exec "$(preset_tree program)/app/primora") >"$WORK/program.log" 2>&1 &
PROGRAM_PID=$!

# find_window <title>: the program's visible window with this title.
find_window() {
    timeout "$WINDOW_TIMEOUT" xdotool search --sync --all --onlyvisible --pid "$PROGRAM_PID" \
        --name "^$1\$" | head -n 1 || true
}

# frame_rect <window>: "x y width height" of the window with openbox's frame.
frame_rect() {
    local info extents left right top bottom x y width height
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    width=$(sed -n 's/.*Width: *//p' <<<"$info")
    height=$(sed -n 's/.*Height: *//p' <<<"$info")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ',')
    read -r left right top bottom <<<"${extents:-0 0 0 0}"
    echo "$((x - left)) $((y - top)) $((width + left + right)) $((height + top + bottom))"
}

MAIN=$(find_window "Prime number")
[ -n "$MAIN" ] || { cat "$WORK/program.log"; echo "the window did not appear" >&2; exit 1; }
xdotool windowsize --sync "$MAIN" 100 "$WINDOW_HEIGHT"
xdotool windowactivate --sync "$MAIN"
# The limit box starts with "2" and the cursor after it.
xdotool key BackSpace
xdotool type 100
xdotool key Return
# A box with no title of its own carries the application's.
BOX=$(find_window "Primora")
[ -n "$BOX" ] || { cat "$WORK/program.log"; echo "the completion box did not appear" >&2; exit 1; }
# The box opens over the window; beside it, both show.
read -r mx my mw mh <<<"$(frame_rect "$MAIN")"
xdotool windowmove --sync "$BOX" $((mx + mw + GAP)) "$my"

for _ in $(seq "$SETTLE_TRIES"); do
    import -window root "$WORK/screen.png"
    [ -f "$WORK/previous.png" ] && cmp -s "$WORK/screen.png" "$WORK/previous.png" && break
    mv "$WORK/screen.png" "$WORK/previous.png"
    sleep 0.2
done
[ -f "$WORK/screen.png" ] || mv "$WORK/previous.png" "$WORK/screen.png"

read -r bx by bw bh <<<"$(frame_rect "$BOX")"
left=$((mx < bx ? mx : bx))
top=$((my < by ? my : by))
right=$((mx + mw > bx + bw ? mx + mw : bx + bw))
bottom=$((my + mh > by + bh ? my + mh : by + bh))
width=$((right - left))
height=$((bottom - top))

# Opaque where a window is, transparent around them.
convert -size "${width}x${height}" xc:black -fill white \
    -draw "rectangle $((mx - left)),$((my - top)) $((mx - left + mw - 1)),$((my - top + mh - 1))" \
    -draw "rectangle $((bx - left)),$((by - top)) $((bx - left + bw - 1)),$((by - top + bh - 1))" \
    "$WORK/mask.png"
mkdir -p "$(dirname "$OUTPUT")"
convert "$WORK/screen.png" -crop "${width}x${height}+${left}+${top}" +repage \
    "$WORK/mask.png" -alpha off -compose CopyOpacity -composite -strip "$OUTPUT"
echo "Wrote $OUTPUT (${width}x${height})"
