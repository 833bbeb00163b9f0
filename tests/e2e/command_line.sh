#!/usr/bin/env bash
# The program's command line as scripts use it: --help and --version print and end at once
# (nothing waits for a click), a wrong option or a second address ends with status 1 and says
# why on the standard error. The texts follow the desktop's language: English under C.UTF-8,
# Chinese under zh_CN.UTF-8 (Qt's own and the program's). With --without-display, --help and
# --version also work where no display server can be reached (no DISPLAY, no WAYLAND_DISPLAY).
#
# usage: command_line.sh [--without-display] [--encoding ENCODING] VERSION PROGRAM [ARGUMENT...]
#   ENCODING  how the program's output is encoded (default UTF-8; GBK for a Chinese Windows)
#   VERSION  the version the program must print
#   PROGRAM ARGUMENT...  how to start the program; the options under test are appended
#   (on Windows under Wine: `wine cmd /c Z:\...\pelorin.exe`, as from a console)
# Exit 0: passed; anything else: failed.
set -uo pipefail
WITHOUT_DISPLAY=0
ENCODING=UTF-8
while [[ ${1:-} == --* ]]; do
    case $1 in
    --without-display) WITHOUT_DISPLAY=1; shift ;;
    --encoding) ENCODING=$2; shift 2 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
    esac
done
if [[ $# -lt 2 ]]; then
    echo "usage: $0 [--without-display] [--encoding ENCODING] VERSION PROGRAM [ARGUMENT...]" >&2
    exit 2
fi
VERSION=$1
shift
START=("$@")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failed=0
# The environment each run starts with: the language, and the display where one is taken away.
LANGUAGE_ENV=()
DISPLAY_ENV=()

# run NAME OPTION...: starts the program with the options; at most 60 s (a box waiting for a
# click would hold it). Its output is kept in UTF-8.
run() {
    local name=$1; shift
    timeout 60 env -u LC_ALL -u LC_MESSAGES -u LANGUAGE "${DISPLAY_ENV[@]}" "${LANGUAGE_ENV[@]}" \
        "${START[@]}" "$@" >"$WORK/$name.raw-out" 2>"$WORK/$name.raw-err" </dev/null
    echo $? >"$WORK/$name.status"
    local stream
    for stream in out err; do
        iconv -f "$ENCODING" -t UTF-8 "$WORK/$name.raw-$stream" >"$WORK/$name.$stream" 2>/dev/null ||
            { echo "FAIL: $name: the standard $stream is not $ENCODING"; failed=1; }
    done
}
# expect NAME STATUS STREAM PATTERN: the run ended with STATUS and STREAM (out, err) matches.
expect() {
    local name=$1 status=$2 stream=$3 pattern=$4 got
    got=$(cat "$WORK/$name.status")
    if [[ $got != "$status" ]]; then
        echo "FAIL: $name ended with status $got, not $status (124: it did not end within 60 s)"
        sed 's/^/  | /' "$WORK/$name.err"
        failed=1
    elif ! tr -d '\r' <"$WORK/$name.$stream" | grep -q -- "$pattern"; then
        echo "FAIL: $name: the standard ${stream/err/error} does not match '$pattern':"
        sed 's/^/  | /' "$WORK/$name.$stream"
        failed=1
    else
        echo "PASS: $name"
    fi
}

# In English.
LANGUAGE_ENV=(LANG=C.UTF-8)
run version --version
expect version 0 out "^Pelorin $VERSION\$"
run help --help
expect help 0 out "^Usage: .*\\[ADDRESS\\]"
run help-describes --help
expect help-describes 0 out "^Looks up the rebate of a Taobao item\\.\$"
run help-lists-version --help
expect help-lists-version 0 out "^ *-v, --version"
run help-all --help-all
expect help-all 0 out "^Usage: .*\\[ADDRESS\\]"
run wrong-option --no-such-option
expect wrong-option 1 err "^pelorin: Unknown option 'no-such-option'"
run two-addresses "https://item.taobao.com/item.htm?id=1" "https://item.taobao.com/item.htm?id=2"
expect two-addresses 1 err "^pelorin: give at most one item address"

# In Chinese, on a Chinese desktop: Qt's texts from its translation, the program's own.
LANGUAGE_ENV=(LANG=zh_CN.UTF-8)
run zh-version --version
expect zh-version 0 out "^Pelorin $VERSION\$"
run zh-help --help
expect zh-help 0 out "^用法：.* \\[选项\\] \\[宝贝地址\\]\$"
run zh-help-describes --help
expect zh-help-describes 0 out "^查看淘宝宝贝能返款多少。\$"
run zh-help-lists-version --help
expect zh-help-lists-version 0 out "^ *-v, --version *显示版本信息。\$"
run zh-help-lists-address --help
expect zh-help-lists-address 0 out "^ *宝贝地址 *要查看的淘宝宝贝地址。\$"
run zh-wrong-option --no-such-option
expect zh-wrong-option 1 err "^pelorin: 未知选项“no-such-option”。"
run zh-two-addresses "https://item.taobao.com/item.htm?id=1" "https://item.taobao.com/item.htm?id=2"
expect zh-two-addresses 1 err "^pelorin: 最多只能给出一个宝贝地址\$"

# Without a display server: nothing but the console is needed for the usage and the version.
if ((WITHOUT_DISPLAY)); then
    DISPLAY_ENV=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    for language in C.UTF-8 zh_CN.UTF-8; do
        LANGUAGE_ENV=(LANG=$language)
        run "no-display-version-$language" --version
        expect "no-display-version-$language" 0 out "^Pelorin $VERSION\$"
    done
    LANGUAGE_ENV=(LANG=C.UTF-8)
    run no-display-help --help
    expect no-display-help 0 out "^Usage: .*\\[ADDRESS\\]"
    LANGUAGE_ENV=(LANG=zh_CN.UTF-8)
    run no-display-zh-help --help
    expect no-display-zh-help 0 out "^用法：.* \\[选项\\] \\[宝贝地址\\]\$"
fi
exit $failed
