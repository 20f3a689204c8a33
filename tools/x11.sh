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
    if ! wait_for_window_manager; then
        echo "openbox does not show windows on $DISPLAY" >&2
        return 0
    fi
    export PRIMORA_X11_DISPLAY="$DISPLAY"
}

# openbox names itself on the root window a little before it handles new
# windows, and a window mapped in between is never shown. Wait until it shows
# a probe window.
wait_for_window_manager() {
    local probe tries
    for tries in $(seq 50); do
        xmessage -name primora-probe probe >/dev/null 2>&1 &
        probe=$!
        if timeout 1 xdotool search --sync --onlyvisible --classname '^primora-probe$' \
            >/dev/null 2>&1; then
            kill "$probe"
            wait "$probe" 2>/dev/null || true
            return 0
        fi
        kill "$probe"
        wait "$probe" 2>/dev/null || true
    done
    return 1
}

stop_x11() {
    [ -n "${OPENBOX_PID:-}" ] && kill "$OPENBOX_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}
