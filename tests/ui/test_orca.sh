#!/usr/bin/env bash
# The real screen reader over the program's window: Orca with its default
# settings, its speech logged by speech-dispatcher through its generic module,
# which writes each text it is given, with the time, to a file. Keys go to
# the window as a user types them. Checks that the typed limit is read whole,
# that a reader started over an open window finds its focus, and what the
# keys that move through the list, "where am I" (KP_Enter) and flat review
# (KP_Subtract, and KP_Home for the line above) speak over a list of 25 rows
# and one of the whole range, and prints how long each answer took. Run in
# a session (tools/with_session.sh) with a session bus of its own
# (dbus-run-session).
#
# Usage: test_orca.sh <accessible_window program> <Qt version it is built with>
# Exits 77 (skipped) where Orca or speech-dispatcher cannot be had; where CI
# is set, which installs them, that is a failure.
set -uo pipefail
WINDOW_PROGRAM=$1
QT_VERSION=$2
# The primes 2..2147483647, and the largest of them, which the window's
# lists end with.
WHOLE_RANGE=105097565
LARGEST=2147483647
# A reader still silent after this long counts as stuck; each answer's time
# is printed, for the figures.
ANSWER_SECONDS=15

skip() {
    echo "skipped: $1"
    [ -n "${CI:-}" ] && exit 1
    exit 77
}
for tool in orca speech-dispatcher xdotool; do
    command -v $tool >/dev/null || skip "$tool is not installed"
done
[ -x /usr/lib/speech-dispatcher-modules/sd_generic ] ||
    skip "speech-dispatcher's generic module is not installed"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || skip "there is no session bus (run under dbus-run-session)"

SCRATCH=$(mktemp -d)
ORCA_PID= WINDOW_PID=
cleanup() {
    local tries
    [ -n "$WINDOW_PID" ] && kill "$WINDOW_PID" 2>/dev/null
    if [ -n "$ORCA_PID" ]; then
        # A reader busy with a long call hears no signal until it returns.
        kill "$ORCA_PID" 2>/dev/null
        for ((tries = 0; tries < 50; tries++)); do
            kill -0 "$ORCA_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$ORCA_PID" 2>/dev/null
    fi
    # Orca's client started speech-dispatcher, which leaves on its own once
    # no client is left; its files go with the scratch folder.
    wait 2>/dev/null
    rm -rf "$SCRATCH"
}
trap cleanup EXIT
FAILED=0
fail() {
    echo "FAIL: $1"
    FAILED=1
}

# A home of its own: Orca's default settings, and a speech-dispatcher whose
# only output module writes what it is given to SPOKEN.
export HOME=$SCRATCH/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
SPOKEN=$SCRATCH/spoken
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher/modules" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<EOF
LogDir "$SCRATCH"
# Every output module opens a sound device, though this one plays nothing.
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "log" "sd_generic" "log.conf"
DefaultModule log
EOF
cat >"$XDG_CONFIG_HOME/speech-dispatcher/modules/log.conf" <<'EOF'
GenericExecuteSynth "printf '%s %s\\n' \"$(date +%s.%N)\" \'$DATA\' >>SPOKEN"
AddVoice "en" "MALE1" "log"
GenericLanguage "en" "en" "utf-8"
EOF
sed -i "s|SPOKEN|$SPOKEN|" "$XDG_CONFIG_HOME/speech-dispatcher/modules/log.conf"
touch "$SPOKEN"

# spoken_since <line>: what was spoken after that line of the log, one text a
# line, each with the seconds since the first.
spoken_since() {
    tail -n "+$(($1 + 1))" "$SPOKEN" | awk 'NR == 1 { start = $1 } { $1 = sprintf("%+.2f", $1 - start); print }'
}

# wait_for_speech <line> <text> <start>: waits until a text spoken after that
# line holds the text as whole words (so that "210" is not found in "2100"),
# and prints how long after the start time it came; 1 when it never did.
wait_for_speech() {
    local from=$1 pattern="(^| )$2([ .,]|\$)" start=$3 tries
    for ((tries = 0; tries < ANSWER_SECONDS * 10; tries++)); do
        if tail -n "+$((from + 1))" "$SPOKEN" | cut -d' ' -f2- | grep -qE -- "$pattern"; then
            tail -n "+$((from + 1))" "$SPOKEN" | grep -E -- "^[^ ]+ (.* )?$2([ .,]|\$)" |
                head -n 1 | awk -v start="$start" '{ printf "%.2f", $1 - start }'
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# press <what> <expected text>... -- <key>...: presses the keys as a user
# does, then checks that each text is spoken, and says how soon.
press() {
    local what=$1 expected=() from start took text
    shift
    while [ "$1" != -- ]; do
        expected+=("$1")
        shift
    done
    shift
    from=$(wc -l <"$SPOKEN")
    start=$(date +%s.%N)
    xdotool key --clearmodifiers --delay 200 "$@"
    for text in "${expected[@]}"; do
        if took=$(wait_for_speech "$from" "$text" "$start"); then
            echo "$what: \"$text\" after $took s"
        else
            fail "$what: \"$text\" was not spoken within $ANSWER_SECONDS s"
        fi
    done
    # The reader's last words, so that a second key does not meet them.
    sleep 1
    echo "  spoken: $(spoken_since "$from" | cut -d' ' -f2- | tr '\n' '|')"
}

# type_text <what> <text> <expected>...: types the text into the focused box.
type_text() {
    local what=$1 text=$2 from start took expected
    shift 2
    from=$(wc -l <"$SPOKEN")
    start=$(date +%s.%N)
    xdotool type --delay 300 "$text"
    for expected in "$@"; do
        took=$(wait_for_speech "$from" "$expected" "$start") ||
            fail "$what: \"$expected\" was not spoken"
    done
    sleep 1
    echo "$what: $(spoken_since "$from" | cut -d' ' -f2- | tr '\n' '|')"
}

# start_window <rows>: starts the window with that many rows, and waits until
# the reader has read its limit box.
start_window() {
    local from
    from=$(wc -l <"$SPOKEN")
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$WINDOW_PROGRAM" "$1" &
    WINDOW_PID=$!
    # Filling a list of the whole range takes some seconds.
    ANSWER_SECONDS=300 wait_for_speech "$from" "Till" "$(date +%s.%N)" >/dev/null ||
        { fail "Orca never read the window with $1 rows"; return 1; }
    sleep 1
    echo "the window with $1 rows: $(spoken_since "$from" | cut -d' ' -f2- | tr '\n' '|')"
    spoken_since "$from" | grep -q ' 2\.$' || fail "the limit box's 2 was not read when it took the focus"
}

# open_window <rows>: starts the window with that many rows, before the
# reader, and waits until it is shown.
open_window() {
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$WINDOW_PROGRAM" "$1" &
    WINDOW_PID=$!
    # Filling a list of the whole range takes some seconds.
    timeout 300 xdotool search --sync --all --pid "$WINDOW_PID" --name '^Prime number$' >/dev/null ||
        { fail "the window with $1 rows never showed"; return 1; }
}

# row_text <rows> <index>: what the window's row holds, in a list of that
# many rows.
row_text() {
    echo $((LARGEST - (LARGEST / $1) * ($1 - 1 - $2)))
}

# list_size <rows>: how a reader names the list's size. Built with a Qt
# before 6.8, the list is a table of one column.
list_size() {
    if [ "$(printf '%s\n' "$QT_VERSION" 6.8 | sort -V | head -n 1)" = 6.8 ]; then
        echo "List with $1 items"
    else
        echo "table with $1 rows 1 column"
    fi
}

# walk_list <rows>: from the limit box into the list, and through it with the
# keys a user moves by; each must speak the row it reaches. A page's length
# depends on the window, so any row will do there.
walk_list() {
    local rows=$1
    press "Tab, Tab into the list of $rows" "Prime numbers" "$(list_size "$rows")" -- Tab Tab
    press "Down" "$(row_text "$rows" 0)" -- Down
    press "End" "$LARGEST" -- End
    press "Up" "$(row_text "$rows" $((rows - 2)))" -- Up
    press "Page Up" "[0-9]+" -- Page_Up
    press "Page Down" "[0-9]+" -- Page_Down
    press "Home" "$(row_text "$rows" 0)" -- Home
    press "End" "$LARGEST" -- End
    press "where am I in the list of $rows" "$LARGEST" "$rows of $rows" -- KP_Enter
    # Flat review reads what is on screen, whatever the list's length: it
    # starts on the current row, and the line above is the row above.
    press "flat review of the list of $rows" "Entering flat review" "$LARGEST" -- KP_Subtract
    press "the line above in flat review" "$(row_text "$rows" $((rows - 2)))" -- KP_Home
    press "leaving flat review" "Leaving flat review" -- KP_Subtract
    # No key of the reader's reached the window as Enter, which would have
    # run a search and replaced the list.
    press "Up after all" "$(row_text "$rows" $((rows - 2)))" -- Up
    press "out and back into the list of $rows" "Prime numbers" "$(list_size "$rows")" \
        "$(row_text "$rows" $((rows - 2)))" -- shift+Tab Tab
}

stop_window() {
    kill "$WINDOW_PID"
    wait "$WINDOW_PID" 2>/dev/null
    WINDOW_PID=
}

# The accessibility bus, started by a first client, so that the window finds
# it when it starts.
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")
from gi.repository import Atspi; Atspi.get_desktop(0).get_child_count()' ||
    skip "the accessibility bus does not start"
# Orca 48 starts no second instance for a user, whatever its session, and
# any Orca's --replace ends every other: runs of this test take turns, and
# leave another's Orca alone.
exec {ORCA_LOCK}>>"/tmp/primora-orca-$(id -u).lock"
flock -w 900 "$ORCA_LOCK" || skip "another run of this test kept the screen reader for 15 minutes"
pgrep -u "$(id -u)" -x orca >/dev/null && skip "an Orca of this user runs already"

# The reader started over a window with a list of the whole range, the focus
# in the limit box: it looks for the focus among the window's widgets.
open_window "$WHOLE_RANGE" || exit 1
orca >"$SCRATCH/orca.log" 2>&1 &
ORCA_PID=$!
ANSWER_SECONDS=60 wait_for_speech 0 "Screen reader on" 0 >/dev/null ||
    skip "Orca did not start: $(tail -n 3 "$SCRATCH/orca.log" | tr '\n' ' ')"
ORCA_VERSION=$(orca --version | grep -o '[0-9][0-9.]*' | head -n 1)
echo "== Orca $ORCA_VERSION"
type_text "typing 7 once Orca has started" 7 "7"
walk_list "$WHOLE_RANGE"
stop_window

# The typed limit, read whole as it is typed, deleted, and asked for.
start_window 25 || exit 1
type_text "typing 100" 100 "1" "0"
press "where am I in the box" "2100" -- KP_Enter
press "deleting" "0" -- BackSpace
# Say line: keypad 8 with Num Lock off, as xdotool names it, which reads the
# line of the screen where the caret is: the label, then the box's text.
press "say line" "Till 210" -- KP_Up
walk_list 25
stop_window
exit $FAILED
