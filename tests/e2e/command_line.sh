#!/usr/bin/env bash
# The program's command line as scripts use it: --help and --version print and end at once
# (nothing waits for a click), a wrong option or a second address ends with status 1 and says
# why on the standard error.
#
# usage: command_line.sh VERSION PROGRAM [ARGUMENT...]
#   VERSION  the version the program must print
#   PROGRAM ARGUMENT...  how to start the program; the options under test are appended
#   (on Windows under Wine: `wine cmd /c Z:\...\pelorin.exe`, as from a console)
# Exit 0: passed; anything else: failed.
set -uo pipefail
if [[ $# -lt 2 ]]; then
    echo "usage: $0 VERSION PROGRAM [ARGUMENT...]" >&2
    exit 2
fi
VERSION=$1
shift
START=("$@")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failed=0

# run NAME OPTION...: starts the program with the options; at most 60 s (a box waiting for a
# click would hold it).
run() {
    local name=$1; shift
    timeout 60 "${START[@]}" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" </dev/null
    echo $? >"$WORK/$name.status"
}
# expect NAME STATUS STREAM PATTERN: the run ended with STATUS and STREAM (out, err) matches.
expect() {
    local name=$1 status=$2 stream=$3 pattern=$4 got
    got=$(cat "$WORK/$name.status")
    if [[ $got != "$status" ]]; then
        echo "FAIL: $name ended with status $got, not $status (124: it did not end within 60 s)"
        failed=1
    elif ! tr -d '\r' <"$WORK/$name.$stream" | grep -q -- "$pattern"; then
        echo "FAIL: $name: the standard ${stream/err/error} does not match '$pattern':"
        sed 's/^/  | /' "$WORK/$name.$stream"
        failed=1
    else
        echo "PASS: $name"
    fi
}

run version --version
expect version 0 out "^Pelorin $VERSION\$"
run help --help
expect help 0 out "^Usage: .*\\[ADDRESS\\]"
run help-lists-version --help
expect help-lists-version 0 out "^ *-v, --version"
run help-all --help-all
expect help-all 0 out "^Usage: .*\\[ADDRESS\\]"
run wrong-option --no-such-option
expect wrong-option 1 err "^pelorin: Unknown option 'no-such-option'"
run two-addresses "https://item.taobao.com/item.htm?id=1" "https://item.taobao.com/item.htm?id=2"
expect two-addresses 1 err "^pelorin: give at most one item address"
exit $failed
