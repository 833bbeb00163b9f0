#!/usr/bin/env bash
# Item addresses from outside the window and one window per shopper, with real processes in
# a real X session: the pelorin binary under Xvfb against the bundled demo service.
#   1. A share text on the clipboard at start: its item address is looked up.
#   2. A second start ends with status 0, opens no window and writes no settings; the first
#      window comes forward (from behind another program's window) and looks up the address
#      the start was given.
#   3. A start while a message box is open in the first window ends with status 0 too; its
#      address is looked up once the box is closed.
#   4. A first window killed outright leaves its socket behind; the next start opens its
#      window all the same, and of two starts at once only one opens a window.
#   5. A start given a share text with a short link (m.tb.cn): with the demo service as the
#      short-link host (as scripts/run builds it), the link is resolved there and its item
#      looked up; with the built-in https://m.tb.cn out of reach (a private network), the window
#      says the share link could not be opened, and nothing is looked up.
# The demo catalogue tells the lookups apart: item 1001 earns a rebate and shows its name,
# item 1004 earns none and brings the box titled 该宝贝不支持返款.
#
# usage: handover_window.sh PELORIN DEMO_SERVICE SERVICE_HOST WORK_DIR
#   Exit 0: passed; 77: skipped (no such port can be had); anything else: failed. The
#   window after the clipboard lookup is left in WORK_DIR/clipboard-lookup.png.
set -uo pipefail

source "$(dirname "$0")/../support/xvfb.sh" || exit 1
demo_check_arguments "$@"
enter_private_network "$0" "$@"

for tool in Xvfb xdotool xclip import convert timeout; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
rm -rf "$WORK" && mkdir -p "$WORK"/{runtime,demo,data} && chmod 700 "$WORK/runtime"
LOG=$WORK/service.log
# The shopper's desktop speaks Chinese (LANG below; nothing may override it).
unset LC_ALL LC_MESSAGES LANGUAGE
track_started

fail() {
    echo "FAIL: $*"
    [[ -n ${DISPLAY:-} ]] && import -display "$DISPLAY" -window root "$WORK/failure.png" 2>/dev/null &&
        echo "screenshot: $WORK/failure.png"
    echo "--- demo service log ---"; cat "$LOG" 2>/dev/null
    for out in "$WORK"/*.out; do echo "--- $out ---"; cat "$out"; done
    exit 1
}

start_demo_service "$DEMO" "$SERVICE_HOST" "$WORK/demo" "$WORK/service.out" "$LOG"
case $? in 0) ;; 77) exit 77 ;; *) fail "the demo service did not start" ;; esac
start_xvfb "$WORK" || fail "Xvfb did not start"

# Every start shares the display and the runtime folder (so it finds the running program) and
# has a settings folder of its own (so a start that wrongly wrote settings would show).
SESSION=(XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=xcb LANG=zh_CN.UTF-8)
start_window() {
    local name=$1; shift
    mkdir -p "$WORK/config-$name"
    env "${SESSION[@]}" XDG_CONFIG_HOME="$WORK/config-$name" "$PELORIN" "$@" >"$WORK/pelorin-$name.out" 2>&1 &
    PIDS+=($!)
}
# A later start: it must end by itself, with status 0, and leave its settings folder empty.
hand_over() {
    local name=$1 status; shift
    mkdir -p "$WORK/config-$name"
    env "${SESSION[@]}" XDG_CONFIG_HOME="$WORK/config-$name" timeout 30 "$PELORIN" "$@" \
        >"$WORK/pelorin-$name.out" 2>&1
    status=$?
    [[ $status -eq 0 ]] || fail "start $name ended with status $status"
    [[ -z $(ls -A "$WORK/config-$name") ]] || fail "start $name wrote settings: $(ls -A "$WORK/config-$name")"
}

window_named() { windows_titled "$1"; }
windows_named() { window_named "$1" | wc -l; }
requests() { grep -c "^200 GET /softconn.aspx action=$1\$" "$LOG"; }
logged() { [[ $(requests "$1") -ge $2 ]]; }

# Waits for the box titled $1 and closes it with its OK button (Return).
confirm_box() {
    local box=
    find_box() { box=$(window_named "$1" | head -n1); [[ -n $box ]]; }
    wait_for 20 find_box "$1" || fail "no box titled $1 ($2)"
    xdotool windowfocus --sync "$box" key Return
    gone() { [[ -z $(window_named "$1") ]]; }
    wait_for 10 gone "$1" || fail "the box titled $1 did not close ($2)"
}

dark_share() {
    import -display "$DISPLAY" -window "$1" "$WORK/window.png" 2>/dev/null || return 1
    convert "$WORK/window.png" -crop "$2" +repage -colorspace Gray -threshold 50% \
        -format '%[fx:1-mean]' info: 2>/dev/null
}
item_name_shown() {
    local share
    share=$(dark_share "$WID" 300x14+92+348) && awk -v s="$share" 'BEGIN { exit !(s > 0.02) }'
}

# ---- 1. The clipboard at start ------------------------------------------------------------
SHARE='【淘宝】限时好价 https://item.taobao.com/item.htm?id=1001&spm=a1.b2 「纯棉男士中筒袜」点击链接直接打开'
printf '%s' "$SHARE" | xclip -quiet -selection clipboard -i >"$WORK/xclip.out" 2>&1 &
PIDS+=($!)
start_window first
FIRST=$!
WID=
find_main() { WID=$(window_named "Pelorin V1.5" | head -n1); [[ -n $WID ]]; }
wait_for 30 find_main || fail "the main window did not appear"
# The window manager's part: the new window gets the keyboard focus.
xdotool windowfocus --sync "$WID"
wait_for 20 logged getshopinfo 1 || fail "the copied address was not looked up at start"
wait_for 20 item_name_shown || fail "the item of the copied address is not shown"
import -display "$DISPLAY" -window "$WID" "$WORK/clipboard-lookup.png"
[[ -s $WORK/config-first/kestova.conf ]] || fail "the first window did not save its installation code"
SETTINGS=$(stat -c '%Y %s' "$WORK/config-first/kestova.conf"; cat "$WORK/config-first/kestova.conf")

# A start with two addresses says so and ends with status 1, before it looks for a window.
env "${SESSION[@]}" XDG_CONFIG_HOME="$WORK/config-two" timeout 30 "$PELORIN" a b >"$WORK/pelorin-two.out" 2>&1
status=$?
[[ $status -eq 1 ]] || fail "a start with two addresses ended with status $status"
grep -q "最多只能给出一个宝贝地址" "$WORK/pelorin-two.out" || fail "a start with two addresses gave no reason"

# ---- 2. A second start brings the window forward and hands its address over ----------------
# The shopper is in another program's window.
xmessage -name browser -geometry 300x100+0+0 "another program" >"$WORK/xmessage.out" 2>&1 &
PIDS+=($!)
OTHER=
find_other() { OTHER=$(timeout 5 xdotool search --onlyvisible --classname '^browser$' 2>/dev/null | head -n1); [[ -n $OTHER ]]; }
wait_for 20 find_other || fail "the other program's window did not appear"
xdotool windowfocus --sync "$OTHER"
hand_over raise
main_focused() { [[ $(xdotool getwindowfocus) == "$WID" ]]; }
wait_for 10 main_focused || fail "a start without an address did not bring the window forward"
[[ $(requests getshopinfo) -eq 1 ]] || fail "a start without an address started a lookup"
xdotool windowfocus --sync "$OTHER"
hand_over second 'https://item.taobao.com/item.htm?id=1004'
confirm_box "该宝贝不支持返款" "the handed address"
[[ $(requests getshopinfo) -eq 2 ]] || fail "expected 2 lookups, the service saw $(requests getshopinfo)"
[[ $(windows_named "Pelorin V1.5") -eq 1 ]] || fail "more than one main window"

# ---- 3. A start while a message box is open --------------------------------------------------
hand_over third 'https://example.com/no-item'
find_wrong() { [[ -n $(window_named "宝贝地址错误") ]]; }
wait_for 20 find_wrong || fail "the address without id= brought no box"
hand_over fourth 'https://item.taobao.com/item.htm?id=1004'
sleep 1
[[ $(requests getshopinfo) -eq 2 ]] || fail "a lookup ran while the box was open"
[[ $(windows_named "Pelorin V1.5") -eq 1 ]] || fail "a second main window opened"
confirm_box "宝贝地址错误" "the address without id="
confirm_box "该宝贝不支持返款" "the address handed over while the box was open"
[[ $(requests getshopinfo) -eq 3 ]] || fail "expected 3 lookups, the service saw $(requests getshopinfo)"

# Only the one window wrote settings, and only at its start.
[[ $SETTINGS == "$(stat -c '%Y %s' "$WORK/config-first/kestova.conf"; cat "$WORK/config-first/kestova.conf")" ]] ||
    fail "the settings of the first window changed while it ran"
kill -0 "$FIRST" 2>/dev/null || fail "the first window ended"

# ---- 4. A socket left by a program that was killed ------------------------------------------
kill -KILL "$FIRST"
wait "$FIRST" 2>/dev/null
[[ -n $(find "$WORK/runtime" -type s) ]] || fail "no socket was left behind to test with"
gone_main() { [[ -z $(window_named "Pelorin V1.5") ]]; }
wait_for 10 gone_main || fail "the killed window is still shown"
# Two starts at once: exactly one window, and the other start ends with status 0.
start_window fifth
FIFTH=$!
start_window sixth
SIXTH=$!
wait_for 30 find_main || fail "after a crash, the next starts opened no window"
one_ended() { ! kill -0 "$FIFTH" 2>/dev/null || ! kill -0 "$SIXTH" 2>/dev/null; }
wait_for 30 one_ended || fail "both racing starts still run"
sleep 2
[[ $(windows_named "Pelorin V1.5") -eq 1 ]] || fail "two racing starts opened $(windows_named "Pelorin V1.5") windows"
for pid in "$FIFTH" "$SIXTH"; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        status=$?
        [[ $status -eq 0 ]] || fail "the racing start that handed over ended with status $status"
    fi
done
kill -0 "$FIFTH" 2>/dev/null && kill -0 "$SIXTH" 2>/dev/null && fail "both racing starts still run"
written=$(find "$WORK/config-fifth" "$WORK/config-sixth" -name kestova.conf | wc -l)
[[ $written -eq 1 ]] || fail "$written of the racing starts wrote settings"

# ---- 5. A share text with a short link ---------------------------------------------------------
# PELORIN_E2E_SHORT_LINK_BASE: the build's PELORIN_SHORT_LINK_BASE. The built-in host is only
# used where it is out of reach for certain: from a private network.
SHORT_SHARE='【淘宝】https://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3 CZ0001 「纯棉袜 男士秋冬」点击链接直接打开 或者 淘宝搜索直接打开'
shares=""
if [[ ${PELORIN_E2E_SHORT_LINK_BASE:-} == "http://$SERVICE_HOST" ]]; then
    # The demo's short link of item 1004, which earns no rebate: its box tells the item.
    before=$(requests getshopinfo)
    hand_over seventh '【淘宝】https://m.tb.cn/h.demo1004?tk=Qx9zWv3 「纯棉袜」点击链接直接打开'
    confirm_box "该宝贝不支持返款" "the item of a short link"
    grep -q "^302 GET /h.demo1004\$" "$LOG" || fail "the short link was not resolved at the demo service"
    [[ $(requests getshopinfo) -eq $((before + 1)) ]] || fail "the item of a short link was not looked up once"
    shares=", a share link resolved and its item looked up"
elif [[ ${PELORIN_E2E_NAMESPACE:-0} == 1 && ${PELORIN_E2E_SHORT_LINK_BASE:-} == https://m.tb.cn ]]; then
    before=$(requests getshopinfo)
    hand_over seventh "$SHORT_SHARE"
    confirm_box "无法打开分享链接" "the share text with a short link"
    sleep 1
    [[ $(requests getshopinfo) -eq $before ]] || fail "a share link that could not be opened was looked up"
    shares=", a share link out of reach said so"
else
    echo "note: the short-link host may be reachable here; the share-link check is left out"
fi

echo "requests seen by the demo service:"
cat "$LOG"
echo "PASS: clipboard picked up at start, addresses handed over (also past an open box), stale socket ignored, one window of two racing starts$shares"
