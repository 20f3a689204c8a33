# Sourced by test.sh, screenshot.sh and with_window_manager.sh: a private Xvfb
# display with a window manager of the desktops that users run.

WINDOW_MANAGERS=(openbox xfwm4 metacity icewm fluxbox)
# The Debian packages behind them, and what starting them takes.
WINDOW_MANAGER_PACKAGES=(xvfb x11-utils xdotool openbox xfwm4 xfconf dbus-daemon metacity
    icewm fluxbox)

# start_x11 [window manager, default openbox]: sets DISPLAY and
# PRIMORA_X11_DISPLAY once the manager shows windows; returns 1 if it fails.
start_x11() {
    local manager=${1:-openbox} number tries
    # The manager's home, of its own so that no one's settings (and no earlier
    # run's) change what it does; Xvfb names its display here too.
    WM_HOME=$(mktemp -d)
    # Xvfb picks a free display itself and names it, so that runs side by side
    # never share one.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WM_HOME/display" >/dev/null 2>&1 &
    XVFB_PID=$!
    for tries in $(seq 100); do
        number=$(cat "$WM_HOME/display" 2>/dev/null)
        [ -n "$number" ] && break
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    export DISPLAY=":$number"
    if [ -z "$number" ] || ! xdpyinfo >/dev/null 2>&1; then
        echo "Xvfb did not start" >&2
        unset DISPLAY
        return 1
    fi
    local command=("$manager")
    case $manager in
    # xfwm4 reads its settings from xfconfd, over a session bus.
    xfwm4) command=(dbus-run-session -- xfwm4 --compositor=off --sm-client-disable) ;;
    metacity) command=(metacity --sm-disable) ;;
    fluxbox)
        # Its style's wallpaper needs a tool that Debian leaves out, and a box
        # saying so would stand on the screen.
        mkdir -p "$WM_HOME/.fluxbox"
        echo "background: none" >"$WM_HOME/.fluxbox/overlay"
        ;;
    esac
    # In a session of its own, so that stop_x11 ends the bus with it.
    HOME=$WM_HOME setsid "${command[@]}" >/dev/null 2>&1 &
    WM_PID=$!
    if ! wait_for_window_manager; then
        echo "$manager does not show windows on $DISPLAY" >&2
        return 1
    fi
    export PRIMORA_X11_DISPLAY="$DISPLAY"
}

# A manager names itself on the root window a little before it handles new
# windows, and a window mapped in between may never be framed. Wait until it
# frames a probe window.
wait_for_window_manager() {
    local probe tries
    for tries in $(seq 50); do
        kill -0 "$WM_PID" 2>/dev/null || return 1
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
    return 1
}

# frame_extents <class name>: the _NET_FRAME_EXTENTS that the manager set on
# the first visible window of that class, empty until it has framed it.
frame_extents() {
    local window
    window=$(xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] || return 0
    xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p'
}

stop_x11() {
    [ -n "${WM_PID:-}" ] && kill -- "-$WM_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "${WM_HOME:-}" ] && rm -rf "$WM_HOME"
    WM_PID= XVFB_PID= WM_HOME=
}
