#!/usr/bin/env bash
# Runs the cross-built Windows test suites under Wine, in a Wine prefix of its own.
#
# usage: run-tests.sh BUILD_DIR WORK_DIR DLL_DIR...
#   BUILD_DIR  the Windows test build (scripts/windows configures it)
#   DLL_DIR    folders with the DLLs the suites load (Qt, libcurl, the MinGW runtime), in order
# Each suite writes its QtTest report to a file (under Wine a piped stdout loses it); the report
# is printed, and the run fails when a suite fails, crashes, hangs or writes no report.
#
# SUITES lists what runs on Windows so far; a suite joins it once it builds and passes there.
set -uo pipefail

SUITES=(tst_scriptserver tst_protocol tst_replies tst_cookies tst_client)

if [[ $# -lt 3 ]]; then
    echo "usage: $0 BUILD_DIR WORK_DIR DLL_DIR..." >&2
    exit 2
fi
BUILD=$(realpath -e -- "$1") || exit 1
WORK=$(realpath -m -- "$2")
shift 2
command -v wine >/dev/null || { echo "SKIP: wine not installed"; exit 77; }

rm -rf "$WORK" && mkdir -p "$WORK"
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree=;mshtml="
trap 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null' EXIT
# Z: is the root of the Linux file system in every Wine prefix.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
path=""
for dir in "$@"; do path+="${path:+;}$(winpath "$(realpath -m -- "$dir")")"; done
export WINEPATH=$path
# Wine passes no QT_* variable to Windows programs; these reach them as QT_QPA_PLATFORM.
export WINEQT_QPA_PLATFORM=offscreen

start=$SECONDS
wineboot --init >/dev/null 2>&1 && wineserver -w || { echo "FAIL: no Wine prefix"; exit 1; }
echo "new Wine prefix: $((SECONDS - start)) s"

passed=0 failed=0
for suite in "${SUITES[@]}"; do
    exe=$(find "$BUILD" -name "$suite.exe" -print -quit)
    if [[ -z $exe ]]; then
        echo "FAIL: $suite.exe was not built"
        failed=$((failed + 1))
        continue
    fi
    report=$WORK/$suite.txt
    start=$SECONDS
    (cd "$(dirname "$exe")" && timeout 600 wine "$exe" -o "$(winpath "$report"),txt" >"$WORK/$suite.out" 2>&1)
    rc=$?
    took=$((SECONDS - start))
    totals=$(grep -a '^Totals:' "$report" 2>/dev/null | tr -d '\r')
    if [[ $rc -eq 0 && $totals =~ ,\ 0\ failed, ]]; then
        echo "PASS: $suite ($took s) $totals"
        passed=$((passed + 1))
    else
        echo "FAIL: $suite ($took s, exit $rc) ${totals:-no report}"
        grep -a -E '^(FAIL!|   Loc:|QFATAL|QWARN)' "$report" 2>/dev/null | tr -d '\r' | head -40
        tail -5 "$WORK/$suite.out"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
