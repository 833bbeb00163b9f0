# The shopper's walk through the real main window on an X display, shared by the Linux check
# (tests/e2e/real_window.sh) and the Windows program's under Wine (tests/windows/window_check.sh).
# Source it after xvfb.sh. The caller sets WID (the main window), LOG (the demo service's log)
# and WORK, and defines fail MESSAGE. Waits are generous (WALK_WAIT seconds, default 20): a
# first paint under Wine takes longer.
WALK_WAIT=${WALK_WAIT:-20}

# Window-relative clicks; typing goes to the window that has the focus.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
type_text() { xdotool type --delay 30 "$1"; sleep 0.3; }
requests() { grep -c "^200 GET /softconn.aspx action=$1\$" "$LOG"; }
logged() { [[ $(requests "$1") -ge $2 ]]; }
first_window_titled() { windows_titled "$1" | head -n1; }

# Confirms the message box titled $2 (提示信息 when not given) with its OK button (Return).
confirm_box() {
    local box= title=${2:-提示信息}
    find_box() { box=$(first_window_titled "$title"); [[ -n $box ]]; }
    wait_for "$WALK_WAIT" find_box || fail "no message box after $1"
    xdotool windowfocus --sync "$box" key Return
    gone() { [[ -z $(first_window_titled "$title") ]]; }
    wait_for "$WALK_WAIT" gone || fail "the message box after $1 did not close"
}

# Share of dark pixels in a region (WxH+X+Y) of the main window (saved as $WORK/window.png),
# and whether it holds text.
dark_share() {
    import -display "$DISPLAY" -window "$WID" "$WORK/window.png" 2>/dev/null || return 1
    convert "$WORK/window.png" -crop "$1" +repage -colorspace Gray -threshold 50% \
        -format '%[fx:1-mean]' info: 2>/dev/null
}
has_text() { local share; share=$(dark_share "$1") && awk -v s="$share" 'BEGIN { exit !(s > 0.02) }'; }

# First tab: types ADDRESS into the address box, clicks 看看能省多少钱 and waits until the item's
# name is drawn.
walk_look_up() {
    click "$WID" 300 217
    type_text "$1"
    click "$WID" 303 275
    wait_for "$WALK_WAIT" logged getshopinfo 1 || fail "the lookup request did not reach the service"
    item_name() { has_text 300x14+92+348; }
    wait_for "$WALK_WAIT" item_name || fail "the item's name is not shown (dark share $(dark_share 300x14+92+348))"
}

# Signs in with the demo account through the 登录 link and its dialog.
walk_sign_in_demo() {
    local dialog=
    click "$WID" 489 544
    find_dialog() { dialog=$(first_window_titled "用户登录"); [[ -n $dialog ]]; }
    wait_for "$WALK_WAIT" find_dialog || fail "the sign-in dialog did not open"
    xdotool windowfocus --sync "$dialog"
    click "$dialog" 144 64
    type_text "demo"
    click "$dialog" 144 106
    type_text "demo123"
    click "$dialog" 91 142
    wait_for "$WALK_WAIT" logged login 1 || fail "the sign-in request did not reach the service"
    confirm_box "signing in"
    dialog_gone() { [[ -z $(first_window_titled "用户登录") ]]; }
    wait_for "$WALK_WAIT" dialog_gone || fail "the sign-in dialog stayed open: signing in failed"
}

# Opens the purchased-items tab and waits for rows in the list's first column: a fresh
# installation code has no purchases, so text there can only be the signed-in account's. The
# window's picture stays in $WORK/purchases.png.
walk_purchases() {
    xdotool windowfocus --sync "$WID"
    click "$WID" 233 114
    wait_for "$WALK_WAIT" logged getlist 1 || fail "the purchased list was not requested"
    list_rows() { has_text 120x270+18+185; }
    wait_for "$WALK_WAIT" list_rows || fail "the purchased list shows no rows (dark share $(dark_share 120x270+18+185))"
    cp "$WORK/window.png" "$WORK/purchases.png"
}
