#!/usr/bin/env bash
# Runs a program on a desktop of its own: "x11", a private Xvfb; "wayland", sway with its
# headless output (sway refuses to run as root, so as root both sway and the program run as a
# user made for the checks, pelorin-check). Everything started here is stopped at the end.
#
# usage: on_display.sh [OPTIONS] x11|wayland WORK_DIR PROGRAM [ARGUMENTS...]
#   --size WIDTHxHEIGHT   the screen (X11) or output (sway) in device pixels; default 1280x800
#   --scale FACTOR        sway's output scale; default 1 (X11: none, use QT_SCALE_FACTOR)
#   --wm openbox          X11 under that window manager; default none
#   Exit: the program's status; 77 (with a SKIP line) when that desktop cannot be had here.
set -uo pipefail
source "$(dirname "$0")/xvfb.sh" || exit 1
usage() {
    echo "usage: $0 [--size WIDTHxHEIGHT] [--scale FACTOR] [--wm openbox] x11|wayland WORK_DIR PROGRAM [ARGUMENTS...]" >&2
    exit 2
}
size=1280x800 scale=1 wm=
while [[ ${1:-} == --* ]]; do
    [[ $# -ge 2 ]] || usage
    case $1 in
    --size) [[ $2 =~ ^[0-9]+x[0-9]+$ ]] || usage; size=$2 ;;
    --scale) [[ $2 =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage; scale=$2 ;;
    --wm) [[ $2 == openbox ]] || usage; wm=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[[ $# -ge 3 ]] || usage
kind=$1
work=$(realpath -m -- "$2")
shift 2
rm -rf "$work" && mkdir -p "$work"/{runtime,config,data,home} && chmod 700 "$work/runtime"
track_started
session=(XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" HOME="$work/home"
         "${NO_GL_CLIENT[@]}")

case $kind in
x11)
    command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }
    start_xvfb "$work" "$size" || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.out"; exit 1; }
    if [[ -n $wm ]]; then
        command -v "$wm" >/dev/null || { echo "SKIP: $wm is not installed"; exit 77; }
        env -u WAYLAND_DISPLAY "${session[@]}" "$wm" --sm-disable >"$work/$wm.out" 2>&1 &
        PIDS+=($!)
        wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
        wait_for 20 wm_running || { echo "FAIL: $wm did not start"; cat "$work/$wm.out"; exit 1; }
    fi
    env -u WAYLAND_DISPLAY "${session[@]}" QT_QPA_PLATFORM=xcb "$@" &
    ;;
wayland)
    command -v sway >/dev/null || { echo "SKIP: sway is not installed"; exit 77; }
    as=()
    if [[ $(id -u) -eq 0 ]]; then
        if ! id pelorin-check >/dev/null 2>&1; then
            useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin pelorin-check ||
                { echo "SKIP: cannot make a user to run sway as"; exit 77; }
        fi
        chown -R pelorin-check "$work"
        as=(runuser -u pelorin-check --)
    fi
    printf '%s\n' "output HEADLESS-1 resolution $size position 0 0 scale $scale" 'default_border none' \
        'focus_on_window_activation focus' >"$work/sway.config"
    "${as[@]}" env -u DISPLAY -u WAYLAND_DISPLAY "${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman \
        WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" >"$work/sway.out" 2>&1 &
    PIDS+=($!)
    sockets() { compgen -G "$work/runtime/wayland-*.lock" >/dev/null && compgen -G "$work/runtime/sway-ipc.*.sock" >/dev/null; }
    wait_for 20 sockets || { echo "FAIL: sway did not start"; cat "$work/sway.out"; exit 1; }
    socket=$(basename "$(compgen -G "$work/runtime/wayland-*.lock" | head -n1)" .lock)
    ipc=$(compgen -G "$work/runtime/sway-ipc.*.sock" | head -n1)
    "${as[@]}" env -u DISPLAY "${session[@]}" WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" QT_QPA_PLATFORM=wayland "$@" &
    ;;
*)
    usage
    ;;
esac
program=$!
PIDS+=("$program")
wait "$program"
