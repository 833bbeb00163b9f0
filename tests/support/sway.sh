# Shell helpers for the checks that run the real program under a private Wayland compositor:
# sway with its headless backend. Source it after xvfb.sh (track_started, wait_for); it
# defines functions and sets nothing up until they are called.
#
#   pick_session_user          SESSION_USER: who runs the compositor and its clients
#   start_sway WORK            a private session folder, sway in it, a pointer device
#   as_user CMD...             CMD as SESSION_USER in the session (Wayland, IPC, Chinese:
#                              LANG=zh_CN.UTF-8, and NO_GL_CLIENT; nothing else of the
#                              caller's environment)
#   sway_tree, window_rect, focused_name, click, type_text, press, screenshot
#
# sway refuses to run as root, and a Wayland client must own its runtime folder, so under
# root everything that touches the session runs as an unprivileged user made for the checks.

# Sets SESSION_USER: the caller when not root; under root the user $PELORIN_TEST_USER
# (default pelorin-test), made as a system user without a home when it is missing. Returns 77
# with a SKIP line when there is none to be had.
pick_session_user() {
    SESSION_USER=$(id -un)
    [[ $(id -u) -ne 0 ]] && return 0
    SESSION_USER=${PELORIN_TEST_USER:-pelorin-test}
    id -u "$SESSION_USER" >/dev/null 2>&1 && return 0
    if ! useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$SESSION_USER" >/dev/null 2>&1; then
        echo "SKIP: sway does not run as root and the user $SESSION_USER cannot be made"
        return 77
    fi
}

# Runs its arguments as SESSION_USER with nothing of the caller's environment but the session's.
# `as_user_bg` starts them in the background, as one process whose id is $! (for PIDS).
as_user() { user_command "$@"; "${USER_COMMAND[@]}"; }
as_user_bg() { user_command "$@"; "${USER_COMMAND[@]}" <&0 & }  # <&0: keeps the caller's input
user_command() {
    USER_COMMAND=()
    if [[ $(id -u) -eq 0 && $SESSION_USER != root ]]; then
        USER_COMMAND=(setpriv --reuid="$SESSION_USER" --regid="$(id -g "$SESSION_USER")" --init-groups)
    fi
    USER_COMMAND+=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$SESSION"
        XDG_RUNTIME_DIR="$SESSION/runtime" XDG_CONFIG_HOME="$SESSION/config"
        XDG_DATA_HOME="$SESSION/data" LANG=zh_CN.UTF-8 "${NO_GL_CLIENT[@]}")
    # Unset until sway is up: sway takes even an empty SWAYSOCK as its socket's path.
    [[ -n ${WAYLAND_DISPLAY:-} ]] && USER_COMMAND+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
    [[ -n ${SWAYSOCK:-} ]] && USER_COMMAND+=(SWAYSOCK="$SWAYSOCK")
    # A sanitizer build keeps the options it is tested with (start_sway copied the leak
    # suppressions into the session).
    [[ -n ${ASAN_OPTIONS:-} ]] && USER_COMMAND+=(ASAN_OPTIONS="$ASAN_OPTIONS")
    [[ -n ${UBSAN_OPTIONS:-} ]] && USER_COMMAND+=(UBSAN_OPTIONS="$UBSAN_OPTIONS")
    [[ -n ${SESSION_LSAN_OPTIONS:-} ]] && USER_COMMAND+=(LSAN_OPTIONS="$SESSION_LSAN_OPTIONS")
    USER_COMMAND+=("$@")
}

# start_sway WORK PROGRAM...: makes the session folder SESSION (in /tmp, owned by
# SESSION_USER: the build tree may be out of that user's reach) with copies of the PROGRAMs in
# $SESSION/bin (one of them wlclient), starts sway on a 1280x800 headless output and a pointer
# device fed by click. sway's output goes to WORK/sway.out. Returns 1 when the session does
# not come up.
start_sway() {
    local work=$1; shift
    SESSION=$(mktemp -d /tmp/pelorin-wayland.XXXXXX) || return 1
    mkdir -p "$SESSION"/{bin,runtime,config,data}
    cat >"$SESSION/sway.config" <<'EOF'
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland disable
# A desktop that lets a window take the focus on a valid activation token, and on nothing
# else: a program asks for the focus only with a token.
focus_on_window_activation focus
# Click to focus, as on most desktops; the pointer at rest never moves the focus.
focus_follows_mouse no
EOF
    cp -- "$@" "$SESSION/bin/" || return 1
    SESSION_LSAN_OPTIONS=${LSAN_OPTIONS:-}
    if [[ $SESSION_LSAN_OPTIONS =~ suppressions=([^:]*) ]]; then
        cp -- "${BASH_REMATCH[1]}" "$SESSION/lsan.supp" || return 1
        SESSION_LSAN_OPTIONS=${SESSION_LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$SESSION/lsan.supp}
    fi
    chmod -R u=rwX,go= "$SESSION"
    [[ $(id -u) -eq 0 ]] && chown -R "$SESSION_USER:" "$SESSION"
    as_user_bg env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$SESSION/sway.config" >"$work/sway.out" 2>&1
    PIDS+=($!)
    sway_up() {
        local sock display
        sock=$(compgen -G "$SESSION/runtime/sway-ipc.*.sock" | head -n1)
        display=$(cd "$SESSION/runtime" && compgen -G 'wayland-[0-9]' | head -n1)
        [[ -S $sock && -n $display ]] || return 1
        SWAYSOCK=$sock WAYLAND_DISPLAY=$display as_user swaymsg -t get_version >/dev/null 2>&1 &&
            SWAYSOCK=$sock WAYLAND_DISPLAY=$display
    }
    wait_for 20 sway_up || return 1
    export SWAYSOCK WAYLAND_DISPLAY
    # The headless output has no input devices: a virtual pointer clicks, wtype types.
    mkfifo "$SESSION/pointer" && [[ $(id -u) -eq 0 ]] && chown "$SESSION_USER:" "$SESSION/pointer"
    exec 4<>"$SESSION/pointer"  # read and write: opening it waits for no one
    as_user_bg "$SESSION/bin/wlclient" pointer 1280 800 <"$SESSION/pointer" >"$work/pointer.out" 2>&1
    PIDS+=($!)
    wait_for 10 grep -q '^ready$' "$work/pointer.out" || return 1
    POINTER_OUT=$work/pointer.out
}

# Removes the session folder (call it on exit, after the processes are stopped).
remove_session() { [[ -n ${SESSION:-} && -d $SESSION ]] && rm -rf -- "$SESSION"; }

sway_tree() { as_user swaymsg -t get_tree; }

# The window named $1 (exact title): "X Y WIDTH HEIGHT" of its content in layout pixels.
window_rect() {
    sway_tree | jq -r --arg name "$1" '
        first(.. | objects | select(.pid? != null and .name == $name and .visible == true)
              | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width) \(.window_rect.height)")
        // empty'
}

# The title of the window that has the keyboard focus.
focused_name() { sway_tree | jq -r 'first(.. | objects | select(.focused? == true) | .name) // empty'; }

# click NAME X Y: a left click at X, Y of the content of the window titled NAME.
click() {
    local rect done
    rect=($(window_rect "$1"))
    [[ ${#rect[@]} -eq 4 ]] || return 1
    done=$(grep -c '^ok$' "$POINTER_OUT")
    echo "click $((rect[0] + $2)) $((rect[1] + $3))" >&4
    clicked() { [[ $(grep -c '^ok$' "$POINTER_OUT") -gt $done ]]; }
    wait_for 5 clicked || return 1
    sleep 0.3
}

# Typing and keys go to the window that has the focus, through a virtual keyboard. Each wtype
# makes a new keyboard with its own key map; a key sent at once after that is lost, so it
# waits a little first.
type_text() { as_user wtype -s 150 -d 20 "$1"; sleep 0.2; }
press() { as_user wtype -s 150 "$@"; sleep 0.2; }

# screenshot NAME FILE: the content of the window titled NAME as a PNG.
screenshot() {
    local rect
    rect=($(window_rect "$1"))
    [[ ${#rect[@]} -eq 4 ]] || return 1
    as_user grim -g "${rect[0]},${rect[1]} ${rect[2]}x${rect[3]}" - >"$2"
}
