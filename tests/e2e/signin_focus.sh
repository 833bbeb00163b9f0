#!/usr/bin/env bash
# The keyboard focus after signing in, under a real window manager (openbox on Xvfb): five
# times the pelorin binary is started against the demo service, the shopper signs in with the
# demo account, and the main window must then hold the keyboard focus, so that what is typed
# next lands in the address box. The first time, the message box of the sign-in must be wide
# enough for openbox to draw its whole title.
#
# usage: signin_focus.sh PELORIN DEMO_SERVICE SERVICE_HOST WORK_DIR
#   As real_window.sh. Exit 0: passed; 77: skipped (openbox or another tool missing, or the
#   compiled-in port cannot be had); anything else: failed.
set -uo pipefail

source "$(dirname "$0")/../support/xvfb.sh" || exit 1
demo_check_arguments "$@"
enter_private_network "$0" "$@"

start_x_check Xvfb openbox xdotool xprop xwininfo import convert timeout

start_demo_service "$DEMO" "$SERVICE_HOST" "$WORK/demo" "$WORK/service.out" "$LOG"
case $? in 0) ;; 77) exit 77 ;; *) fail "the demo service did not start" ;; esac
start_xvfb "$WORK" || fail "Xvfb did not start"
openbox --sm-disable >"$WORK/openbox.out" 2>&1 &
PIDS+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 20 wm_running || fail "openbox did not start"

source "$(dirname "$0")/../support/xwalk.sh"

# The window that holds the keyboard focus is the main window itself or one of its own.
focus_in_main() {
    local focused
    focused=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [[ $focused == "$WID" ]] && return 0
    xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$focused" && return 1
    # A child window (not itself a visible top level) counts as the main window's.
    xwininfo -tree -id "$WID" 2>/dev/null | grep -q "^ *$(printf '0x%x' "$focused") "
}

for try in 1 2 3 4 5; do
    rm -rf "$WORK/config" && mkdir -p "$WORK/config"
    XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_RUNTIME_DIR=$WORK/runtime \
    LANG=zh_CN.UTF-8 QT_QPA_PLATFORM=xcb "$PELORIN" >"$WORK/pelorin.out" 2>&1 &
    PELORIN_PID=$!
    PIDS+=($PELORIN_PID)
    WID=
    find_main() { WID=$(first_window_titled "Pelorin V1.5"); [[ -n $WID ]]; }
    wait_for 30 find_main || fail "try $try: the main window did not appear"
    # --sync waits until the window manager made the window active, which a loaded machine may
    # never see happen: bounded, and the focus is asked for directly then.
    timeout 10 xdotool windowactivate --sync "$WID" 2>/dev/null || timeout 10 xdotool windowfocus --sync "$WID" ||
        fail "try $try: the main window could not be given the focus"

    # Signed in by keys alone as a keyboard shopper does it, the window manager alone moving the
    # focus between the windows: 登录 clicked, then the name, Tab, the password, Tab, Return on 登录 and on the message box.
    click "$WID" 489 544
    dialog=
    find_dialog() { dialog=$(first_window_titled "用户登录"); [[ -n $dialog ]]; }
    wait_for 20 find_dialog || fail "try $try: the sign-in dialog did not open"
    dialog_focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$dialog" ]]; }
    wait_for 5 dialog_focused || fail "try $try: the sign-in dialog did not get the focus"
    type_text "demo"
    xdotool key Tab
    type_text "demo123"
    xdotool key Tab Return
    box=
    find_box() { box=$(first_window_titled "提示信息"); [[ -n $box ]]; }
    wait_for 20 find_box || fail "try $try: no message box after signing in"
    box_focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$box" ]] || xwininfo -tree -id "$box" 2>/dev/null | grep -q "^ *$(printf '0x%x' "$(xdotool getwindowfocus)") "; }
    wait_for 5 box_focused || fail "try $try: the message box did not get the focus"
    if [[ $try == 1 ]]; then
        # The box's whole title stands in openbox's title bar, between the window icon and the
        # three buttons: its four characters (8 point bold, white) are at least 36 pixels
        # wide; a title cut to "提..." is about a third of that.
        frame=$(xwininfo -tree -id "$box" | awk '/Parent window id/ {print $4}')
        import -window "$frame" "$WORK/box.png" 2>/dev/null || fail "no picture of the message box"
        frame_width=$(identify -format %w "$WORK/box.png")
        title_ink=$(convert "$WORK/box.png" -crop "$((frame_width - 90))x14+26+3" +repage -colorspace Gray \
            -threshold 85% -trim -format %w info: 2>/dev/null)
        [[ ${title_ink:-0} -ge 36 ]] ||
            fail "the message box's title is cut: ${title_ink:-no} pixels of it drawn in a frame $frame_width wide ($WORK/box.png)"
    fi
    xdotool key Return
    dialog_gone() { [[ -z $(first_window_titled "用户登录") ]]; }
    wait_for 20 dialog_gone || fail "try $try: the sign-in dialog stayed open"
    wait_for 5 focus_in_main ||
        fail "try $try: after signing in the keyboard focus is on window $(xdotool getwindowfocus), not on the main window $WID"

    # What the shopper types next reaches the address box (the first tab's resting focus).
    type_text "abc"
    typed() { has_text 80x14+62+209; }
    wait_for 5 typed || fail "try $try: the typed text is not in the address box (dark share $(dark_share 80x14+62+209))"

    kill "$PELORIN_PID" 2>/dev/null
    wait "$PELORIN_PID" 2>/dev/null
done
echo "PASS: after each of 5 sign-ins under openbox the main window had the keyboard focus and took typed text"
