# Shell helpers for the checks that run the real program under a private X server. Source it;
# it defines functions and sets nothing else up until they are called.
#
#   track_started             PIDS holds what is started from here on; all of it is stopped on exit
#   wait_for SECONDS CMD...   runs CMD until it succeeds, for SECONDS at the most
#   start_xvfb WORK_DIR       a private Xvfb on a free display, exported as DISPLAY

# Every process started after this goes into PIDS (`PIDS+=($!)`); on exit, each of them is
# stopped and waited for, and nothing else. INT and TERM end the script with 130.
track_started() {
    PIDS=()
    trap stop_started EXIT
    trap 'exit 130' INT TERM
}

stop_started() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS >= deadline)) && return 1
        sleep 0.2
    done
}

# Starts Xvfb on a display it picks itself (-displayfd), so that parallel checks never collide,
# and exports that display. Its output goes to $1/xvfb.out. Returns 1 if no display was
# reported within 20 seconds.
start_xvfb() {
    local work=$1
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.out" 2>&1 &
    PIDS+=($!)
    exec 3>&-
    wait_for 20 grep -q '[0-9]' "$work/display" || return 1
    export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
}
