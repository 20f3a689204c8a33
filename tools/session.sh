# Sourced by with_session.sh, screenshot.sh and release/fresh_install.sh: a
# desktop session of its own for the window tests. One display or compositor,
# its window manager and a session bus, each with a private home, runtime
# directory and display, so that sessions side by side share nothing and no
# one's settings count.
#
# start_session <name>: starts it and exports what a client of it needs, as a
# login would: DISPLAY (and PRIMORA_X11_DISPLAY, which the X11 window tests
# look for) wherever an X server is reachable, WAYLAND_DISPLAY,
# XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP. Returns 1 when it cannot, with the
# reason in SESSION_REASON and SESSION_IMPOSSIBLE=1 where this machine cannot
# give that session at all, whatever is installed.
# stop_session: ends every process of the session and removes its files.
# session_manager_pid: the process of the session's window manager (on the
# Wayland desktops, the compositor, which manages XWayland's windows), empty
# where there is none.
#
# The sessions are listed in tools/sessions.txt: window managers on an Xvfb
# display; Wayland desktops on a virtual screen, whose X server (XWayland) the
# program uses (gnome-wayland: mutter; kde-wayland: kwin_wayland); and a
# compositor with no X server at all, where the program runs on Wayland (sway).
#
# The state of the session started: SESSION_DIR, its folder; SESSION_PIDS,
# the processes it started, the display server first; SESSION_MANAGER, the
# window manager's program name, and SESSION_COMMAND, the command that starts
# it (for a Wayland desktop, its compositor with its options); SESSION_SOCKET,
# a Wayland desktop's socket.

SESSION_TOOLS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$SESSION_TOOLS/session_host.sh"
source "$SESSION_TOOLS/xvfb.sh"
SCREEN_SIZE=1280x1024

# session_kind <name>: x11, xwayland or wayland; fails for no such session.
session_kind() {
    awk -v name="$1" '$1 == name { print $2; found = 1 } END { exit !found }' \
        "$SESSION_TOOLS/sessions.txt"
}

# poll <tenths> <command>...: runs the command every tenth of a second until it
# succeeds (0), or until the time is up or the session's first process has
# ended (1).
poll() {
    local tenths=$1 tries
    shift
    for ((tries = 0; tries < tenths; tries++)); do
        "$@" && return 0
        running "${SESSION_PIDS[0]}" || return 1
        sleep 0.1
    done
    return 1
}

# session_unavailable <reason> [impossible]: for start_session's callers.
session_unavailable() {
    SESSION_REASON=$1
    SESSION_IMPOSSIBLE=${2:-0}
    return 1
}

start_session() {
    local name=$1 kind
    SESSION_REASON= SESSION_IMPOSSIBLE=0 SESSION_PIDS=() SESSION_MANAGER= SESSION_DIR=
    SESSION_COMMAND=() SESSION_SOCKET=
    kind=$(session_kind "$name") ||
        session_unavailable "no session named $name (tools/sessions.txt lists them)" || return 1
    SESSION_DIR=$(mktemp -d)
    mkdir -p "$SESSION_DIR/home" "$SESSION_DIR/runtime"
    chmod 700 "$SESSION_DIR/runtime"
    unset DISPLAY PRIMORA_X11_DISPLAY XAUTHORITY WAYLAND_DISPLAY SWAYSOCK XDG_SESSION_TYPE \
        XDG_CURRENT_DESKTOP
    export XDG_RUNTIME_DIR="$SESSION_DIR/runtime"
    # Any session bus may start gvfs, whose FUSE daemon would mount itself in
    # the runtime folder and, ended with the session, leave the mount there.
    export GVFS_DISABLE_FUSE=1
    case $kind in
    x11) start_x11_display && start_x11_manager "$name" && wait_for_window_manager ;;
    xwayland) start_xwayland_desktop "$name" && wait_for_window_manager ;;
    wayland) particulars "$name" && "session_$name" ;;
    esac
}

# What sets one session apart is in a function named after it, session_<name>:
# for a window manager on Xvfb, where it needs more than its own name as
# SESSION_COMMAND and SESSION_MANAGER; for a Wayland desktop, its compositor's
# SESSION_COMMAND; for a compositor with no X server, the whole start.
# particulars <name>: there is such a function.
particulars() {
    declare -F "session_$1" >/dev/null ||
        session_unavailable "tools/session.sh does not know how to start $1"
}

# in_session <command>...: starts a process of the session in a process group
# of its own (so that stop_session ends its children too), with the session's
# home, its output in the session's log.
in_session() {
    HOME=$SESSION_DIR/home setsid "$@" >>"$SESSION_DIR/log" 2>&1 </dev/null 9>&- &
    SESSION_PIDS+=($!)
}

# The session's last lines of output, for a reason.
session_log() {
    tail -n 5 "$SESSION_DIR/log" 2>/dev/null | tr '\n' ' '
}

start_x11_display() {
    local started=0
    start_xvfb "$SESSION_DIR" "$SCREEN_SIZE" && started=1
    [ -n "$XVFB_PID" ] && SESSION_PIDS+=("$XVFB_PID")
    [ $started -eq 1 ] || session_unavailable "$XVFB_FAILURE" || return 1
    export DISPLAY=$XVFB_DISPLAY PRIMORA_X11_DISPLAY=$XVFB_DISPLAY
}

start_x11_manager() {
    local name=$1
    SESSION_MANAGER=$name SESSION_COMMAND=("$name")
    if declare -F "session_$name" >/dev/null; then
        "session_$name"
    fi
    command -v "$SESSION_MANAGER" >/dev/null ||
        session_unavailable "$SESSION_MANAGER is not installed" || return 1
    export XDG_SESSION_TYPE=x11
    in_session "${SESSION_COMMAND[@]}"
}

# xfwm4 reads its settings from xfconfd, over a session bus.
session_xfwm4() {
    SESSION_COMMAND=(dbus-run-session -- xfwm4 --compositor=off --sm-client-disable)
}

session_metacity() {
    SESSION_COMMAND=(metacity --sm-disable)
}

# Its style's wallpaper needs a tool that Debian leaves out, and a box saying
# so would stand on the screen.
session_fluxbox() {
    mkdir -p "$SESSION_DIR/home/.fluxbox"
    echo "background: none" >"$SESSION_DIR/home/.fluxbox/overlay"
}

session_mutter() {
    SESSION_COMMAND=(dbus-run-session -- mutter --x11 --replace --sm-disable)
    export XDG_CURRENT_DESKTOP=GNOME
}

# Plasma's own frame, and no compositing, which Xvfb cannot give.
session_kwin() {
    SESSION_MANAGER=kwin_x11
    write_kwin_settings
    SESSION_COMMAND=(env KWIN_COMPOSE=N dbus-run-session -- kwin_x11 --replace)
    export XDG_CURRENT_DESKTOP=KDE
}

write_kwin_settings() {
    mkdir -p "$SESSION_DIR/home/.config"
    printf '[org.kde.kdecoration2]\nlibrary=org.kde.breeze\ntheme=Breeze\n' \
        >"$SESSION_DIR/home/.config/kwinrc"
}

# A Wayland desktop on a virtual screen with XWayland. The compositor starts a
# reporter once XWayland is up, which writes the environment that it hands its
# clients (DISPLAY, XAUTHORITY) where the session reads it. The reporter stays
# until stop_session removes it (mutter would end with it), out of reach of
# stop_session's signals: both compositors start it in a process group of its
# own. session_<name> sets SESSION_COMMAND, the compositor first, listening on
# SESSION_SOCKET.
start_xwayland_desktop() {
    local name=$1
    SESSION_SOCKET=primora-$$-$RANDOM
    cat >"$SESSION_DIR/report" <<'EOF'
#!/bin/sh
env >"$0.environment.new" && mv "$0.environment.new" "$0.environment"
while [ -e "$0" ]; do
    sleep 1
done
EOF
    chmod +x "$SESSION_DIR/report"
    particulars "$name" && "session_$name" || return 1
    command -v Xwayland >/dev/null || session_unavailable "Xwayland is not installed" || return 1
    SESSION_MANAGER=$(basename "${SESSION_COMMAND[0]}")
    with_display_lock start_xwayland "$name" || return 1
    local display authority
    display=$(sed -n 's/^DISPLAY=//p' "$SESSION_DIR/report.environment")
    authority=$(sed -n 's/^XAUTHORITY=//p' "$SESSION_DIR/report.environment")
    [ -n "$display" ] || session_unavailable "$name names no X display" || return 1
    export DISPLAY=$display PRIMORA_X11_DISPLAY=$display
    [ -n "$authority" ] && export XAUTHORITY=$authority
    export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$SESSION_SOCKET" XDG_SESSION_TYPE=wayland
}

# start_xwayland <name>: the compositor's XWayland picks its display number
# meanwhile.
start_xwayland() {
    in_session dbus-run-session -- "${SESSION_COMMAND[@]}"
    poll 300 test -f "$SESSION_DIR/report.environment" ||
        session_unavailable "$1 did not start XWayland: $(session_log)"
}

session_gnome-wayland() {
    local compositor
    compositor=$(command -v mutter) || session_unavailable "mutter is not installed" || return 1
    SESSION_COMMAND=("$compositor" --wayland --headless --virtual-monitor "$SCREEN_SIZE"
        --wayland-display="$SESSION_SOCKET" --sm-disable -- "$SESSION_DIR/report")
    export XDG_CURRENT_DESKTOP=GNOME
}

session_kde-wayland() {
    local compositor
    compositor=$(command -v kwin_wayland) ||
        session_unavailable "kwin_wayland is not installed" || return 1
    compositor=$(runnable_kwin_wayland "$compositor")
    write_kwin_settings
    SESSION_COMMAND=("$compositor" --virtual --xwayland --socket "$SESSION_SOCKET"
        --width "${SCREEN_SIZE%x*}" --height "${SCREEN_SIZE#*x}" "$SESSION_DIR/report")
    export XDG_CURRENT_DESKTOP=KDE
}

# runnable_kwin_wayland <kwin_wayland>: prints a kwin_wayland that runs here.
# kwin_wayland carries a file capability (to raise its own limits), and a
# sandbox that allows no new privileges refuses to run such a file at all. A
# copy has none; kwin insists on its own name, so the copy keeps it.
runnable_kwin_wayland() {
    if "$1" --version >/dev/null 2>&1; then
        echo "$1"
        return
    fi
    mkdir -p "$SESSION_DIR/bin"
    cp "$1" "$SESSION_DIR/bin/kwin_wayland"
    echo "$SESSION_DIR/bin/kwin_wayland"
}

# sway refuses to run as root: as root it runs as SESSION_USER, which
# prepare_session_host makes; any other user runs it as themself. With no X
# server it picks no display number, and takes no lock.
session_sway() {
    command -v sway >/dev/null || session_unavailable "sway is not installed" || return 1
    local as_user=() owner= dir=$SESSION_DIR/sway
    if [ "$(id -u)" -eq 0 ]; then
        id -u "$SESSION_USER" >/dev/null 2>&1 ||
            session_unavailable "sway refuses to run as root, and there is no user \
$SESSION_USER to run it as (the set-up of tools/test.sh makes it)" || return 1
        owner="$(id -u "$SESSION_USER"):$(id -g "$SESSION_USER")"
        as_user=(setpriv --reuid="${owner%:*}" --regid="${owner#*:}" --clear-groups --)
    fi
    # sway hands keymaps and screen buffers to its clients in files of
    # /dev/shm; a chroot may have it, but not writable for sway's user.
    local shared
    shared=$("${as_user[@]}" sh -c 'file=$(mktemp /dev/shm/primora-XXXXXX) && rm "$file"' 2>&1) ||
        session_unavailable "sway's user cannot make files in /dev/shm, where sway shares \
buffers with its clients: $shared" 1 || return 1
    mkdir -p "$dir/home" "$dir/runtime"
    printf 'xwayland disable\noutput HEADLESS-1 resolution %s\n' "$SCREEN_SIZE" >"$dir/config"
    if [ -n "$owner" ]; then
        chown -R "$owner" "$dir"
        # sway's user must reach its own files inside the session's folder.
        chmod 711 "$SESSION_DIR"
    fi
    chmod 700 "$dir/runtime"
    in_session "${as_user[@]}" env -u DISPLAY HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$dir/config"
    poll 100 sway_answers "$dir/runtime" ||
        session_unavailable "sway did not start: $(session_log)" || return 1
    local socket display
    socket=$(find "$dir/runtime" -maxdepth 1 -name 'sway-ipc.*' | head -n 1)
    display=$(find "$dir/runtime" -maxdepth 1 -type s -name 'wayland-*' | head -n 1)
    export SWAYSOCK=$socket WAYLAND_DISPLAY=$display XDG_SESSION_TYPE=wayland \
        XDG_CURRENT_DESKTOP=sway
}

# sway_answers <runtime dir>: sway's IPC socket is there and answers.
sway_answers() {
    local socket
    socket=$(find "$1" -maxdepth 1 -name 'sway-ipc.*' 2>/dev/null | head -n 1)
    [ -n "$socket" ] && SWAYSOCK=$socket swaymsg -t get_version >/dev/null 2>&1
}

# A manager names itself on the root window a little before it handles new
# windows, and a window mapped in between may never be framed. Wait until it
# frames a probe window.
wait_for_window_manager() {
    local probe tries
    for tries in $(seq 50); do
        session_alive || session_unavailable "the session ended: $(session_log)" || return 1
        xmessage -name primora-probe probe >/dev/null 2>&1 &
        probe=$!
        if timeout 2 xdotool search --sync --onlyvisible --classname '^primora-probe$' \
            >/dev/null 2>&1 && [ -n "$(frame_extents primora-probe)" ]; then
            kill "$probe"
            wait "$probe" 2>/dev/null || true
            return 0
        fi
        kill "$probe"
        wait "$probe" 2>/dev/null || true
    done
    session_unavailable "no window manager frames windows on $DISPLAY: $(session_log)"
}

session_manager_pid() {
    [ -n "${SESSION_MANAGER:-}" ] || return 0
    # The last process started is the manager's session leader.
    pgrep -s "${SESSION_PIDS[-1]}" -x "${SESSION_MANAGER:0:15}" | head -n 1
}

session_alive() {
    local pid
    for pid in "${SESSION_PIDS[@]}"; do
        running "$pid" || return 1
    done
}

# frame_extents <class name>: the _NET_FRAME_EXTENTS that the manager set on
# the first visible window of that class, empty until it has framed it.
frame_extents() {
    local window
    window=$(xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] || return 0
    xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p'
}

# session_ended: no process of the session runs any more.
session_ended() {
    local pid
    for pid in "${SESSION_PIDS[@]}"; do
        running "$pid" && return 1
    done
    return 0
}

stop_session() {
    local pid index tries
    # The manager before its display, as a session ends; then time to go.
    # Only those still running: the number of one that ended may already be
    # another's.
    for ((index = ${#SESSION_PIDS[@]} - 1; index >= 0; index--)); do
        pid=${SESSION_PIDS[index]}
        running "$pid" && { kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null; }
    done
    for ((tries = 0; tries < 50; tries++)); do
        session_ended && break
        sleep 0.1
    done
    for pid in "${SESSION_PIDS[@]}"; do
        running "$pid" && { kill -9 -- "-$pid" 2>/dev/null || kill -9 "$pid" 2>/dev/null; }
    done
    [ ${#SESSION_PIDS[@]} -gt 0 ] && { wait "${SESSION_PIDS[@]}" 2>/dev/null || true; }
    [ -n "${SESSION_DIR:-}" ] && unmount_session_files && rm -rf "$SESSION_DIR"
    SESSION_PIDS=() SESSION_DIR=
}

# unmount_session_files: whatever a process of the session mounted in its
# folder, deepest first, so that the folder can go.
unmount_session_files() {
    local point
    for point in $(findmnt -rn -o TARGET 2>/dev/null | grep -F "$SESSION_DIR/" | sort -r); do
        fusermount3 -u -z "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
    done
}
