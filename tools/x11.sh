# Sourced by test.sh: a private Xvfb display with the openbox window manager.

start_x11() {
    local display
    for display in $(seq 90 130); do
        [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ] || break
    done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$display"
    local tries
    for tries in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! xdpyinfo >/dev/null 2>&1; then
        echo "Xvfb did not start on $DISPLAY" >&2
        unset DISPLAY
        return 0
    fi
    openbox >/dev/null 2>&1 &
    OPENBOX_PID=$!
    # openbox sets this root property once it manages the screen.
    for tries in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
        sleep 0.1
    done
    export PRIMORA_X11_DISPLAY="$DISPLAY"
}

stop_x11() {
    [ -n "${OPENBOX_PID:-}" ] && kill "$OPENBOX_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}
