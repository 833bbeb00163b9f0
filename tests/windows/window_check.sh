#!/usr/bin/env bash
# The Windows program in a real window under Wine and a private X server, against the demo
# service running on Linux loopback, driven with xdotool like a shopper would, on a Simplified
# Chinese Windows (LANG=zh_CN.UTF-8 gives Wine's code page 936): it looks up an item, signs in
# with the demo account, reads the purchase list, closes the window, and then reads what the
# program wrote into the registry with `wine reg query`. A second start with an address hands
# it over to the first, which looks it up. The account typed on the withdrawal tab and the code
# that signing in brought are what the registry holds after closing. The Wine prefix is the check's own: nothing is
# read from or left in any other HKCU\Software\kestova.
#
# Before the window, the command line as a script in a console uses it (tests/e2e/command_line.sh
# through `wine cmd /c`): --help and --version print there and end, nothing waits for a click.
#
# usage: window_check.sh VERSION PELORIN_EXE DEMO_SERVICE SERVICE_HOST WORK_DIR
#   VERSION the program's version; PELORIN_EXE the staged pelorin.exe (its DLLs and plugins
#   beside it); SERVICE_HOST the host compiled into it, whose port the Linux demo service takes.
# Exit 0: passed; 77: skipped (a tool or the port missing); anything else: failed.
set -uo pipefail

source "$(dirname "$0")/../support/xvfb.sh" || exit 1
source "$(dirname "$0")/wine.sh" || exit 1
VERSION=${1:-}
shift
demo_check_arguments "$@"
enter_private_network "$0" "$VERSION" "$@"

for tool in wine wineserver Xvfb xdotool xclip import convert iconv timeout; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
rm -rf "$WORK" && mkdir -p "$WORK/demo"
LOG=$WORK/service.log
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=zh_CN.UTF-8
use_wine_prefix "$WORK"
track_started
trap 'stop_wine; stop_started' EXIT

fail() {
    echo "FAIL: $*"
    [[ -n ${DISPLAY:-} ]] && import -display "$DISPLAY" -window root "$WORK/failure.png" 2>/dev/null &&
        echo "screenshot: $WORK/failure.png"
    echo "--- demo service log ---"; cat "$LOG" 2>/dev/null
    echo "--- pelorin output ---"; cat "$WORK/pelorin.out" 2>/dev/null
    exit 1
}

start_demo_service "$DEMO" "$SERVICE_HOST" "$WORK/demo" "$WORK/service.out" "$LOG"
case $? in 0) ;; 77) exit 77 ;; *) fail "the demo service did not start" ;; esac
start_xvfb "$WORK" || fail "Xvfb did not start"
wineboot --init >/dev/null 2>&1 && wineserver -w || fail "wineboot could not make a prefix"
# The code page Windows programs see: 936 on a Simplified Chinese system.
acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null | tr -d '\r' |
      sed -n 's/^ *ACP \+REG_SZ \+//p')
[[ $acp == 936 ]] || fail "the Wine prefix's ANSI code page is '$acp', not 936"

EXE=$(winpath "$PELORIN")
echo "command line, from a console:"
bash "$(dirname "$0")/../e2e/command_line.sh" --encoding GBK "$VERSION" wine cmd /c "$EXE" ||
    fail "the command line does not work from a console"
start_pelorin() { wine "$EXE" "$@" >>"$WORK/pelorin.out" 2>&1 & PIDS+=($!); }
start_pelorin
WID=
find_main() { WID=$(windows_titled "Pelorin V1.5" | head -n1); [[ -n $WID ]]; }
wait_for 60 find_main || fail "the main window did not appear"

WALK_WAIT=30
source "$(dirname "$0")/../support/xwalk.sh"

xdotool windowfocus --sync "$WID"
geometry=$(xdotool getwindowgeometry "$WID" | sed -n 's/^ *Geometry: //p')
[[ $geometry == 619x556 ]] || fail "the window is $geometry, not 619x556"
# The first start wrote a new installation code into the registry.
# `wine reg query` writes in the console's code page, 936 here.
reg_query() { wine reg query "$@" 2>/dev/null | tr -d '\r' | iconv -f GBK -t UTF-8; }
reg_value() { reg_query 'HKCU\Software\kestova' /v "$1" | sed -n "s/^ *$1 \+REG_SZ \+//p"; }
first_code=$(reg_value rndcode)
[[ $first_code =~ ^[0-9]{12}$ ]] || fail "no installation code in HKCU\\Software\\kestova after the first start: '$first_code'"

# 1. Look up an item; 2. sign in with the demo account; 3. the purchased-items tab lists the
# account's purchases.
walk_look_up "https://item.taobao.com/item.htm?id=1001"
cp "$WORK/window.png" "$WORK/lookup.png"
walk_sign_in_demo
walk_purchases

# 4. The withdrawal tab: the shopper types another Alipay account (Chinese included, which the
# registry keeps as it is) and leaves the box; the window keeps it for the withdrawal and the
# settings.
ACCOUNT="张三@例子.cn"
click "$WID" 383 114
wait_for 30 logged gettxlist 1 || fail "the withdrawal list was not requested"
click "$WID" 300 415
# Pasted: xdotool types a character outside the keyboard's layout on a spare key that it maps
# anew for each one, and Wine keeps the first map it saw for that key.
printf '%s' "$ACCOUNT" | xclip -selection clipboard -i 2>/dev/null
xdotool key ctrl+a ctrl+v
xdotool key Tab
sleep 0.5

# 5. A second start with an address hands it over and ends; the first window looks it up.
before=$(requests getshopinfo)
timeout 60 wine "$EXE" "https://item.taobao.com/item.htm?id=1002&spm=share" >>"$WORK/second.out" 2>&1
second=$?
[[ $second == 0 ]] || fail "the second start ended with status $second (124: it did not end)"
[[ $(windows_titled "Pelorin V1.5" | wc -l) == 1 ]] || fail "a second main window appeared"
wait_for 30 logged getshopinfo $((before + 1)) || fail "the handed-over address was not looked up"

# 6. Close the window as Windows does (WM_CLOSE), then read the registry.
wine taskkill /im pelorin.exe >/dev/null 2>&1
closed() { [[ -z $(windows_titled "Pelorin V1.5") ]]; }
wait_for 30 closed || fail "the window did not close on WM_CLOSE"
wineserver -w
alipay=$(reg_value alipay)
code=$(reg_value rndcode)
[[ $alipay == "$ACCOUNT" ]] || fail "alipay in the registry is '$alipay', not the typed '$ACCOUNT'"
[[ $code == 004215370986 ]] || fail "rndcode in the registry is '$code', not the demo account's code"
echo "registry after closing:"
reg_query 'HKCU\Software\kestova' | sed 's/^/  /'
echo "requests seen by the demo service:"
cat "$LOG"
echo "PASS: looked up, signed in as demo, purchases listed, an address handed over, the window closed; HKCU\\Software\\kestova holds alipay=$alipay rndcode=$code (screenshots in $WORK)"
