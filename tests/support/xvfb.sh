# Shell helpers for the checks that run the real program under a private X server. Source it;
# it defines functions and sets nothing else up until they are called.
#
#   track_started             PIDS holds what is started from here on; all of it is stopped on exit
#   wait_for SECONDS CMD...   runs CMD until it succeeds, for SECONDS at the most
#   start_xvfb WORK_DIR [WxH] a private Xvfb on a free display (default 1280x800), exported as DISPLAY
#   windows_titled TITLE      the visible windows of that exact title
#   gl_drivers PID            the OpenGL drivers that process has loaded (none, for Qt clients)
#
# NO_GL_CLIENT: what every Qt client started on a desktop of the checks (Xvfb, sway) runs with.
# The program's windows are drawn by the CPU into shared memory and need no OpenGL, but Qt's
# Wayland plugin starts EGL at the first window all the same, and so loads whatever Mesa driver
# the machine's processor and graphics call for (llvmpipe without a GPU), whose own leaks and
# timings would then be the checks'. Under Wayland Qt warns once that it found no client
# buffer integration "none"; that is expected.
NO_GL_CLIENT=(QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none QT_XCB_GL_INTEGRATION=none)

# Every process started after this goes into PIDS (`PIDS+=($!)`); on exit, each of them is
# stopped and waited for, and nothing else. INT and TERM end the script with 130.
track_started() {
    PIDS=()
    trap stop_started EXIT
    trap 'exit 130' INT TERM
}

# A process already gone, or one ended by the kill, is no failure of the script (also under set -e).
stop_started() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# start_x_check TOOL...: the common start of a check of the real program on an X display.
# Skips (77) unless every TOOL is installed; makes $WORK afresh with config, data, runtime
# (private) and demo; sets LOG to the demo service's log; clears what would override LANG (the
# shopper's desktop speaks Chinese); and tracks the processes started from then on.
start_x_check() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
    done
    rm -rf "$WORK" && mkdir -p "$WORK"/{config,data,runtime,demo} && chmod 700 "$WORK/runtime"
    LOG=$WORK/service.log
    unset LC_ALL LC_MESSAGES LANGUAGE
    track_started
}

# fail MESSAGE: ends a check with MESSAGE, a picture of the window $WID when there is one, the
# demo service's log and the program's output ($WORK/pelorin.out).
fail() {
    echo "FAIL: $*"
    [[ -n ${WID:-} ]] && import -display "$DISPLAY" -window "$WID" "$WORK/failure.png" 2>/dev/null &&
        echo "screenshot: $WORK/failure.png"
    echo "--- demo service log ---"; cat "$LOG" 2>/dev/null
    echo "--- pelorin output ---"; cat "$WORK/pelorin.out" 2>/dev/null
    exit 1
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
# and exports that display and NO_GL_CLIENT. Its output goes to $1/xvfb.out; $2 is the screen's size
# (default 1280x800). The display counts once a client got an answer from it: a server that
# reported its number but took no client within 10 seconds (seen once in a loaded run, where the
# window manager could not open the display) is stopped and one more is started. Returns 1 if
# neither answered.
start_xvfb() {
    local work=$1 size=${2:-1280x800} try pid display
    for try in 1 2; do
        exec 3>"$work/display"
        Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >>"$work/xvfb.out" 2>&1 &
        pid=$!
        PIDS+=($pid)
        exec 3>&-
        if wait_for 20 grep -q '[0-9]' "$work/display"; then
            display=":$(tr -dc 0-9 <"$work/display")"
            if wait_for 10 xdpyinfo -display "$display" >/dev/null 2>&1; then
                export DISPLAY=$display "${NO_GL_CLIENT[@]}"
                return 0
            fi
        fi
        echo "Xvfb (try $try) reported no display that answers; display '${display:-}'" >>"$work/xvfb.out"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    return 1
}

# Prints the OpenGL drivers (Mesa's, libglvnd's vendor libraries, LLVM) mapped into process $1,
# one a line; nothing when it has none.
gl_drivers() {
    grep -o -E '/[^ ]*/(dri/[^/ ]*|libgallium[^/ ]*|lib(EGL|GLX)_[^/ ]*|libLLVM[^/ ]*|libvulkan_[^/ ]*)$' \
        "/proc/$1/maps" 2>/dev/null | sort -u
}

# Prints the ids of the visible windows titled exactly $1. The title is read as UTF-8
# (_NET_WM_NAME): the older WM_NAME, which `xdotool search --name` matches, is in the encoding
# of the program's locale, and so differs from one locale to another.
windows_titled() {
    local window
    for window in $(timeout 5 xdotool search --onlyvisible --name '' 2>/dev/null); do
        [[ $(xdotool getwindowname "$window" 2>/dev/null) == "$1" ]] && echo "$window"
    done
}

# demo_check_arguments "$@": the arguments of a check that runs the program against the demo
# service, PELORIN DEMO_SERVICE SERVICE_HOST WORK_DIR, checked and set as PELORIN, DEMO,
# SERVICE_HOST and WORK. Ends the script on a wrong call.
demo_check_arguments() {
    if [[ $# -ne 4 ]]; then
        echo "usage: $0 PELORIN DEMO_SERVICE SERVICE_HOST WORK_DIR" >&2
        exit 2
    fi
    PELORIN=$(realpath -e -- "$1") && DEMO=$(realpath -e -- "$2") || exit 1
    SERVICE_HOST=$3 WORK=$(realpath -m -- "$4")
}

# Re-runs the calling script ($1, with the arguments after it) in a private network namespace
# when it can (root, or unprivileged user namespaces): there the compiled-in port of the demo
# service is always free, whatever else runs on the machine. Otherwise the script goes on with
# the machine's loopback. Call it before anything is started.
enter_private_network() {
    local script=$1 ns; shift
    if [[ -z ${PELORIN_E2E_NAMESPACE:-} ]] && command -v ip >/dev/null; then
        for ns in "unshare --net" "unshare --net --map-root-user"; do
            if $ns true 2>/dev/null; then
                exec env PELORIN_E2E_NAMESPACE=1 $ns -- bash "$script" "$@"
            fi
        done
    fi
    if [[ -z ${PELORIN_E2E_NAMESPACE:-} ]]; then
        echo "note: no private network namespace; using the machine's loopback"
        export PELORIN_E2E_NAMESPACE=0
    elif [[ $PELORIN_E2E_NAMESPACE == 1 ]]; then
        ip link set lo up || { echo "FAIL: cannot bring up loopback in the namespace"; exit 1; }
    fi
}

# start_demo_service DEMO SERVICE_HOST DATA_DIR OUT LOG: the demo service on the port of
# SERVICE_HOST (127.0.0.1:PORT), tracked in PIDS, its output in OUT and its log in LOG.
# Returns 0 once it listens; 77 (with a SKIP line) when that port cannot be had; 1 otherwise.
start_demo_service() {
    local demo=$1 host=$2 data=$3 out=$4 log=$5 port pid
    if [[ ! $host =~ ^127\.0\.0\.1:([0-9]+)$ ]]; then
        echo "SKIP: the service host $host is not a loopback port the demo service can take"
        return 77
    fi
    port=${BASH_REMATCH[1]}
    "$demo" --port "$port" --data "$data" >"$out" 2>"$log" &
    PIDS+=($!)
    pid=$!
    if ! wait_for 20 grep -q "listening on 127.0.0.1:$port" "$out"; then
        if ! kill -0 "$pid" 2>/dev/null && grep -q "cannot listen" "$log"; then
            echo "SKIP: port $port is taken on this machine"
            return 77
        fi
        return 1
    fi
}
