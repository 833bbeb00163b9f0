#!/usr/bin/env bash
# The whole program in a real X session: the pelorin binary under Xvfb against the bundled demo
# service, driven with xdotool like a shopper would, in Chinese (LANG=zh_CN.UTF-8). It looks up
# an item, signs in with the demo account, opens the purchased-items tab and checks that the
# account's purchases are listed, then files a withdrawal on the withdrawal tab.
#
# usage: real_window.sh PELORIN DEMO_SERVICE SERVICE_HOST WORK_DIR
#   SERVICE_HOST is the service host compiled into PELORIN; the demo service is started on its
#   port. Exit 0: passed; 77: skipped (no such port can be had); anything else: failed.
#
# The compiled-in port is fixed, so the check runs in a private network namespace when it can
# (root, or unprivileged user namespaces): there the port is always free, whatever else runs on
# the machine. Otherwise it uses the machine's loopback and skips when the port is taken.
set -uo pipefail

source "$(dirname "$0")/../support/xvfb.sh" || exit 1
demo_check_arguments "$@"
enter_private_network "$0" "$@"

start_x_check Xvfb xdotool xprop import convert timeout

# ---- The demo service on the compiled-in port ----------------------------------------------
start_demo_service "$DEMO" "$SERVICE_HOST" "$WORK/demo" "$WORK/service.out" "$LOG"
case $? in 0) ;; 77) exit 77 ;; *) fail "the demo service did not start" ;; esac

# ---- A private X server on a free display ------------------------------------------------------
start_xvfb "$WORK" || fail "Xvfb did not start"

# ---- Pelorin with a private settings home ------------------------------------------------------
XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_RUNTIME_DIR=$WORK/runtime \
LANG=zh_CN.UTF-8 QT_QPA_PLATFORM=xcb "$PELORIN" >"$WORK/pelorin.out" 2>&1 &
PIDS+=($!)
PELORIN_PID=$!

# Finds the one visible window with this exact title.
window_named() { windows_titled "$1" | head -n1; }
WID=
find_main() { WID=$(window_named "Pelorin V1.5"); [[ -n $WID ]]; }
wait_for 30 find_main || fail "the main window did not appear"
drivers=$(gl_drivers "$PELORIN_PID")
[[ -z $drivers ]] || fail "the window loaded OpenGL drivers:"$'\n'"$drivers"

source "$(dirname "$0")/../support/xwalk.sh"

xdotool windowfocus --sync "$WID"

# 0. A fixed size that the window manager is told of: smallest = largest = 619x556, and the
# Motif hints offer no maximizing (function 0x10, button 0x40).
hints=$(xprop -id "$WID" WM_NORMAL_HINTS)
grep -q "minimum size: 619 by 556" <<<"$hints" && grep -q "maximum size: 619 by 556" <<<"$hints" ||
    fail "the size hints do not fix the window at 619x556: $hints"
motif=($(xprop -id "$WID" _MOTIF_WM_HINTS | sed -n 's/.* = //p' | tr -d ,))
[[ ${#motif[@]} -ge 3 ]] && (( (motif[0] & 3) == 3 && (motif[1] & 0x10) == 0 && (motif[2] & 0x40) == 0 )) ||
    fail "the window manager is offered maximizing: _MOTIF_WM_HINTS ${motif[*]}"

# 1. Look up an item that earns a rebate (first tab: address box, lookup button).
walk_look_up "https://item.taobao.com/item.htm?id=1001"

# 2. Sign in with the demo account.
walk_sign_in_demo

# 3. Open the purchased-items tab: it loads the account's first page.
walk_purchases

# 4. Open the withdrawal tab: it loads the account's withdrawals; then withdraw to the Alipay
# account that signing in put into the account box (申请提取返款).
click "$WID" 383 114
wait_for 20 logged gettxlist 1 || fail "the withdrawal list was not requested"
withdrawal_rows() { has_text 120x120+24+160; }
wait_for 20 withdrawal_rows || fail "the withdrawal list shows no rows (dark share $(dark_share 120x120+24+160))"
click "$WID" 175 474
wait_for 20 logged tixian 1 || fail "the withdrawal request did not reach the service"
confirm_box "the withdrawal" "已经提交"

kill -0 "$PELORIN_PID" 2>/dev/null || fail "pelorin ended unexpectedly"
echo "requests seen by the demo service:"
cat "$LOG"
echo "PASS: item looked up, signed in as demo, the account's purchases listed, a withdrawal filed (screenshots $WORK/purchases.png, $WORK/window.png)"
