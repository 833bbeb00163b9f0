#!/usr/bin/env bash
# The shopper's walk on a Wayland desktop: the pelorin binary as a native Wayland client of a
# headless sway, in Chinese (LANG=zh_CN.UTF-8), against the bundled demo service. A virtual
# pointer (wlclient) clicks, wtype types through a virtual keyboard, wl-copy fills the
# clipboard, grim takes the pictures, and sway's own tree says which window has the focus.
#   1. A share text copied before the start: its item address is looked up.
#   2. An address typed into the address box is looked up (item 1004 earns no rebate: its box).
#   3. Sign-in with the demo account, then the purchased-items tab lists the account's rows.
#   4. The withdrawal tab loads, and a withdrawal to the account's Alipay is filed.
#   5. With another program's window in front, later starts hand over: the token the launcher
#      gave them (XDG_ACTIVATION_TOKEN, or DESKTOP_STARTUP_ID as older launchers fill it)
#      brings the window forward (or the box open in front of it), and a handed address is
#      looked up. The focus moves only by those tokens and by the compositor: the program asks
#      for one activation per start with a token and mints no token of its own (a late
#      activation of its own would take the focus from a box that has just opened).
#   6. The window is fixed in size: sway floats it at 619x556, and it keeps that size when
#      sway is told to resize it.
#
# usage: wayland_window.sh WLCLIENT PELORIN DEMO_SERVICE SERVICE_HOST WORK_DIR
#   Exit 0: passed; 77: skipped (a SKIP line says why); anything else: failed. The window
#   under sway is left in WORK_DIR/wayland-window.png, the whole screen with the box that a
#   handed address brought in WORK_DIR/wayland-desktop.png.
set -uo pipefail

source "$(dirname "$0")/../support/xvfb.sh" || exit 1
source "$(dirname "$0")/../support/sway.sh" || exit 1
ALL=("$@")
[[ $# -eq 5 ]] || { echo "usage: $0 WLCLIENT PELORIN DEMO_SERVICE SERVICE_HOST WORK_DIR" >&2; exit 2; }
WLCLIENT=$(realpath -e -- "$1") || exit 1
shift
demo_check_arguments "$@"
enter_private_network "$0" "${ALL[@]}"

for tool in sway swaymsg wtype wl-copy grim jq convert setpriv timeout; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
[[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ||
   -n $(compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so') ]] ||
    { echo "SKIP: Qt's Wayland plugin (qt6-wayland) not installed"; exit 77; }
pick_session_user || exit $?
rm -rf "$WORK" && mkdir -p "$WORK/demo"
LOG=$WORK/service.log
track_started
trap 'stop_started; remove_session' EXIT

MAIN="Pelorin V1.5"
fail() {
    echo "FAIL: $*"
    screenshot "$MAIN" "$WORK/failure.png" 2>/dev/null && echo "screenshot: $WORK/failure.png"
    echo "--- windows ---"
    sway_tree 2>/dev/null | jq -c '.. | objects | select(.pid? != null) | {name, app_id, focused, type}'
    echo "--- demo service log ---"; cat "$LOG" 2>/dev/null
    # The first start's output holds its Wayland requests (lines that begin with "["): only
    # the activation requests are shown.
    for out in "$WORK"/*.out; do echo "--- $out ---"; grep -v '^\[' "$out"; done
    echo "--- activation requests of the first start ---"
    grep 'xdg_activation' "$WORK/pelorin-first.out"
    exit 1
}

start_demo_service "$DEMO" "$SERVICE_HOST" "$WORK/demo" "$WORK/service.out" "$LOG"
case $? in 0) ;; 77) exit 77 ;; *) fail "the demo service did not start" ;; esac
start_sway "$WORK" "$WLCLIENT" "$PELORIN" || fail "sway did not start"

requests() { grep -c "^200 GET /softconn.aspx action=$1\$" "$LOG"; }
logged() { [[ $(requests "$1") -ge $2 ]]; }
shown() { [[ -n $(window_rect "$1") ]]; }
focused() { [[ $(focused_name) == "$1" ]]; }

# Waits for the box titled $1 to have the focus and closes it with its OK button (Return).
confirm_box() {
    wait_for 20 focused "$1" || fail "no box titled $1 has the focus ($2)"
    press -k Return
    gone() { ! shown "$1"; }
    wait_for 10 gone "$1" || fail "the box titled $1 did not close ($2)"
}

# Share of dark pixels in a region (WxH+X+Y) of the main window, and whether it holds text.
dark_share() {
    screenshot "$MAIN" "$WORK/window.png" || return 1
    convert "$WORK/window.png" -crop "$1" +repage -colorspace Gray -threshold 50% \
        -format '%[fx:1-mean]' info: 2>/dev/null
}
has_text() { local share; share=$(dark_share "$1") && awk -v s="$share" 'BEGIN { exit !(s > 0.02) }'; }

# A start of the program as the launcher makes it: `start_pelorin NAME [VAR=VALUE...] [-- ARGS]`.
start_pelorin() {
    local name=$1 vars=(); shift
    while [[ $# -gt 0 && $1 != -- ]]; do vars+=("$1"); shift; done
    [[ ${1:-} == -- ]] && shift
    as_user env QT_QPA_PLATFORM=wayland "${vars[@]}" timeout 30 "$SESSION/bin/pelorin" "$@" \
        >"$WORK/pelorin-$name.out" 2>&1
}
# A later start: it must hand over and end by itself with status 0.
hand_over() {
    local status
    start_pelorin "$@"
    status=$?
    [[ $status -eq 0 ]] || fail "start $1 ended with status $status"
}

# ---- 1. The clipboard at start -------------------------------------------------------------
SHARE='【淘宝】限时好价 https://item.taobao.com/item.htm?id=1001&spm=a1.b2 「纯棉男士中筒袜」点击链接直接打开'
as_user_bg wl-copy --foreground "$SHARE" >"$WORK/wl-copy.out" 2>&1
PIDS+=($!)
# libwayland writes each request the program sends to its standard error.
as_user_bg env QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client "$SESSION/bin/pelorin" \
    >"$WORK/pelorin-first.out" 2>&1
PIDS+=($!)
FIRST=$!
wait_for 30 shown "$MAIN" || fail "the main window did not appear"
drivers=$(gl_drivers "$FIRST")
[[ -z $drivers ]] || fail "the window loaded OpenGL drivers:"$'\n'"$drivers"
wait_for 10 focused "$MAIN" || fail "the new window did not get the focus"
wait_for 20 logged getshopinfo 1 || fail "the copied address was not looked up at start"
item_name() { has_text 300x14+92+348; }  # the name label right of "宝贝名称："
wait_for 20 item_name || fail "the item of the copied address is not shown"
cp "$WORK/window.png" "$WORK/wayland-clipboard-lookup.png"

# ---- 2. A typed address ------------------------------------------------------------------------
click "$MAIN" 300 217 || fail "cannot click the address box"
press -M ctrl a -m ctrl
type_text "https://item.taobao.com/item.htm?id=1004"
click "$MAIN" 303 275 || fail "cannot click the lookup button"
wait_for 20 logged getshopinfo 2 || fail "the typed address was not looked up"
confirm_box "该宝贝不支持返款" "the typed address of an item without rebate"

# ---- 3. Sign-in and the purchased list -------------------------------------------------------
click "$MAIN" 489 544 || fail "cannot click 登录"
DIALOG="用户登录"
wait_for 20 focused "$DIALOG" || fail "the sign-in dialog did not open with the focus"
click "$DIALOG" 144 64 || fail "cannot click the user name box"
type_text "demo"
click "$DIALOG" 144 106 || fail "cannot click the password box"
type_text "demo123"
click "$DIALOG" 91 142 || fail "cannot click the sign-in button"
wait_for 20 logged login 1 || fail "the sign-in request did not reach the service"
confirm_box "提示信息" "signing in"
dialog_gone() { ! shown "$DIALOG"; }
wait_for 10 dialog_gone || fail "the sign-in dialog stayed open: signing in failed"
wait_for 10 focused "$MAIN" || fail "the main window did not get the focus back after signing in"

click "$MAIN" 233 114 || fail "cannot click the purchased-items tab"
wait_for 20 logged getlist 1 || fail "the purchased list was not requested"
list_rows() { has_text 120x270+18+185; }
wait_for 20 list_rows || fail "the purchased list shows no rows (dark share $(dark_share 120x270+18+185))"

# ---- 4. A withdrawal -------------------------------------------------------------------------
click "$MAIN" 383 114 || fail "cannot click the withdrawal tab"
wait_for 20 logged gettxlist 1 || fail "the withdrawal list was not requested"
withdrawal_rows() { has_text 120x120+24+160; }
wait_for 20 withdrawal_rows || fail "the withdrawal list shows no rows"
# 申请提取返款 with the account that signing in put into the account box.
click "$MAIN" 175 474 || fail "cannot click 申请提取返款"
wait_for 20 logged tixian 1 || fail "the withdrawal request did not reach the service"
confirm_box "已经提交" "the withdrawal"
screenshot "$MAIN" "$WORK/wayland-window.png" || fail "no picture of the window"

# ---- 5. Later starts bring the window forward with their token --------------------------------
# The other program takes the focus, and with it the keys the shopper types. (sway keeps it
# tiled below Pelorin's floating window, and sway 1.7 raises no floating window on an
# activation: what a start changes here is the focus.)
OTHER="another program"
as_user_bg "$SESSION/bin/wlclient" window browser "$OTHER" >"$WORK/other.out" 2>&1
PIDS+=($!)
wait_for 20 focused "$OTHER" || fail "the other program's window did not get the focus"
new_token() { TOKEN=$(as_user timeout 10 "$SESSION/bin/wlclient" token) && [[ -n $TOKEN ]] || fail "sway gave no activation token"; }

new_token
hand_over raise XDG_ACTIVATION_TOKEN="$TOKEN"
wait_for 10 focused "$MAIN" || fail "a start with XDG_ACTIVATION_TOKEN did not bring the window forward (focus: $(focused_name))"
[[ $(requests getshopinfo) -eq 2 ]] || fail "a start without an address started a lookup"

as_user swaymsg "[title=\"^$OTHER\$\"] focus" >/dev/null
wait_for 10 focused "$OTHER" || fail "the other window did not take the focus back"
new_token
hand_over startup-id DESKTOP_STARTUP_ID="$TOKEN" -- 'https://item.taobao.com/item.htm?id=1004'
BOX="该宝贝不支持返款"
wait_for 20 focused "$BOX" || fail "the address handed over with DESKTOP_STARTUP_ID brought no box"
sleep 0.5
as_user grim - >"$WORK/wayland-desktop.png" || fail "no picture of the desktop"
# While the box is open, a start brings the box forward: it is what the shopper must answer.
as_user swaymsg "[title=\"^$OTHER\$\"] focus" >/dev/null
wait_for 10 focused "$OTHER" || fail "the other window did not take the focus from the box"
new_token
hand_over box-open XDG_ACTIVATION_TOKEN="$TOKEN"
wait_for 10 focused "$BOX" || fail "a start while the box was open did not bring the box forward (focus: $(focused_name))"
confirm_box "$BOX" "the address handed over with DESKTOP_STARTUP_ID"
[[ $(requests getshopinfo) -eq 3 ]] || fail "expected 3 lookups, the service saw $(requests getshopinfo)"
# sway hands the focus of a closed window to the one focused before it (here the other
# program); the next start brings the window forward again.
new_token
hand_over again XDG_ACTIVATION_TOKEN="$TOKEN"
wait_for 10 focused "$MAIN" || fail "a start after the box closed did not bring the window forward (focus: $(focused_name))"
[[ $(sway_tree | jq --arg name "$MAIN" '[.. | objects | select(.name? == $name and .pid? != null)] | length') -eq 1 ]] ||
    fail "more than one main window"
# Four starts brought a token (raise, startup-id, box-open, again): four activations, each
# with a start's token, and not one token of the program's own.
sent() { grep -c "^\[[0-9. ]*\]  -> xdg_activation_v1@[0-9]*\.$1(" "$WORK/pelorin-first.out"; }
[[ $(sent get_activation_token) -eq 0 ]] ||
    fail "the program asked the compositor for $(sent get_activation_token) activation tokens of its own"
[[ $(sent activate) -eq 4 ]] || fail "expected 4 activations (one per start with a token), the program sent $(sent activate)"

# ---- 6. A fixed size that the compositor knows -----------------------------------------------
# sway floats a window whose smallest and largest sizes are the same, at that size. Told to
# resize it all the same, sway makes the frame larger; the window keeps its size.
main_con() { sway_tree | jq -c --arg name "$MAIN" 'first(.. | objects | select(.name? == $name and .pid? != null))'; }
[[ $(main_con | jq -r '"\(.type) \(.window_rect.width)x\(.window_rect.height)"') == "floating_con 619x556" ]] ||
    fail "sway does not hold the window floating at 619x556: $(main_con)"
as_user swaymsg "[title=\"^$MAIN\$\"] resize set 900 700" >/dev/null
sleep 0.5
[[ $(main_con | jq -r '"\(.geometry.width)x\(.geometry.height)"') == "619x556" ]] ||
    fail "the window took another size: $(main_con | jq -c .geometry)"

kill -0 "$FIRST" 2>/dev/null || fail "pelorin ended unexpectedly"
echo "requests seen by the demo service:"
cat "$LOG"
echo "PASS: under sway (Wayland, zh_CN): clipboard picked up, typed lookup, signed in, list and withdrawal, fixed size, window brought forward by the start's activation token (screenshot $WORK/wayland-window.png)"
