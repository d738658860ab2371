# Sourced by the other scripts: start_virtual_screen starts an Xvfb on a free
# display number and exports DISPLAY; stop_virtual_screen ends it.
start_virtual_screen() {
    screen_log=$(mktemp)
    # No autorepeat: a key that a killed or slow input tool left down must not
    # go on pressing itself into every window that comes later.
    Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -ardelay 3600000 -arinterval 3600000 \
        >"$screen_log" 2>/dev/null &
    screen_pid=$!
    tries=0
    while [ ! -s "$screen_log" ] && [ $tries -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if [ ! -s "$screen_log" ]; then
        echo "could not start Xvfb" >&2
        return 1
    fi
    DISPLAY=":$(head -n1 "$screen_log")"
    export DISPLAY
    rm -f "$screen_log"
}

stop_virtual_screen() {
    if [ -n "${screen_pid:-}" ]; then
        kill "$screen_pid" 2>/dev/null || true
        wait "$screen_pid" 2>/dev/null || true
        screen_pid=
    fi
}
