#!/usr/bin/env bash
# Runs the cross-built Windows test suites under Wine, in a Wine prefix of its own.
#
# usage: run-tests.sh BUILD_DIR WORK_DIR DEMO_SERVICE DLL_DIR...
#   BUILD_DIR     the Windows test build (scripts/windows configures it)
#   DEMO_SERVICE  the demo service built for this (Linux) machine: tst_tlspeer's TLS server
#   DLL_DIR       folders with the DLLs the suites load (Qt, libcurl, libpsl, the MinGW runtime)
# Each suite writes its QtTest report to a file (under Wine a piped stdout loses it); the report
# is printed, and the run fails when a suite fails, crashes, hangs or writes no report; each case
# a suite leaves out is listed with its reason.
# The suites run offscreen on a Simplified Chinese Windows (LANG=zh_CN.UTF-8: code page 936);
# those in ON_SCREEN with the windows platform, on a private X server (Wine's desktop: its
# clipboard is shared by the Windows programs of the prefix).
#
# The suites are the ones the Windows build made (BUILD_DIR/suites.txt, written by CMake; a
# suite that cannot run under Wine says why beside its pelorin_add_test). Not built there: the
# scripted TLS server's suites (tst_tls, tst_tlswindow: OpenSSL, none for MinGW) and the demo
# service's (Boost.Beast and SQLite, none for MinGW).
set -uo pipefail

# The suites that run with the windows platform on a private X server rather than offscreen.
ON_SCREEN=" tst_winintake "

if [[ $# -lt 4 ]]; then
    echo "usage: $0 BUILD_DIR WORK_DIR DEMO_SERVICE DLL_DIR..." >&2
    exit 2
fi
[[ -s $1/suites.txt ]] || { echo "no suites.txt in $1: configure the Windows test build first" >&2; exit 2; }
mapfile -t SUITES <"$1/suites.txt"
# PELORIN_WINDOWS_SUITES="tst_a tst_b" runs only those.
if [[ -n ${PELORIN_WINDOWS_SUITES:-} ]]; then read -r -a SUITES <<<"$PELORIN_WINDOWS_SUITES"; fi
BUILD=$(realpath -e -- "$1") || exit 1
WORK=$(realpath -m -- "$2")
DEMO=$(realpath -e -- "$3") || exit 1
shift 3
QT_PREFIX=$(realpath -m -- "$1/..")  # the first DLL folder is Qt's bin/
command -v wine >/dev/null || { echo "SKIP: wine not installed"; exit 77; }
command -v openssl >/dev/null || { echo "FAIL: openssl is needed for the test certificates"; exit 1; }

rm -rf "$WORK" && mkdir -p "$WORK"
source "$(dirname "$0")/wine.sh" || exit 1
source "$(dirname "$0")/../support/xvfb.sh" || exit 1
use_wine_prefix "$WORK"
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=zh_CN.UTF-8
DEMO_PID=
track_started
trap 'stop_wine; [[ -n $DEMO_PID ]] && kill $DEMO_PID 2>/dev/null; stop_started' EXIT
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is needed for $ON_SCREEN"; exit 1; }
start_xvfb "$WORK" || { echo "FAIL: Xvfb did not start"; exit 1; }
path=""
for dir in "$@"; do path+="${path:+;}$(winpath "$(realpath -m -- "$dir")")"; done
export WINEPATH=$path
# Wine passes no QT_* variable to Windows programs; these reach them as QT_QPA_PLATFORM and
# QT_QPA_FONTDIR (the offscreen platform's fonts: the CJK ones the window is laid out for).
export WINEQT_QPA_PLATFORM=offscreen
export WINEQT_QPA_FONTDIR=$(winpath /usr/share/fonts/truetype/arphic)

# The TLS peer: the demo service with a certificate for the name rebate.test (which the suite
# maps to loopback), and a CA that issued nothing. A name, not 127.0.0.1: libcurl's Schannel
# matches DNS names only.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=rebate.test \
    -addext subjectAltName=DNS:rebate.test -keyout "$WORK/peer-key.pem" -out "$WORK/peer-cert.pem" 2>/dev/null &&
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=other \
    -keyout "$WORK/other-key.pem" -out "$WORK/other-ca.pem" 2>/dev/null || { echo "FAIL: openssl req"; exit 1; }
mkdir -p "$WORK/demo"
"$DEMO" --port 0 --data "$WORK/demo" --tls-cert "$WORK/peer-cert.pem" --tls-key "$WORK/peer-key.pem" \
    >"$WORK/demo.out" 2>"$WORK/demo.log" &
DEMO_PID=$!
for _ in $(seq 100); do grep -q "listening on" "$WORK/demo.out" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/demo.out")
[[ -n $port ]] || { echo "FAIL: the demo service did not start"; cat "$WORK/demo.log"; exit 1; }
export PELORIN_TLS_PEER_PORT=$port
export PELORIN_TLS_PEER_CA=$(winpath "$WORK/peer-cert.pem") PELORIN_TLS_OTHER_CA=$(winpath "$WORK/other-ca.pem")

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
    # Qt's translations for the suites that read Qt's own texts: Qt's prefix as it is, with the
    # translations of Debian's qt6-translations-l10n (the same Qt release).
    printf '[Paths]\nPrefix = %s\nTranslations = %s\n' "$(winpath "$QT_PREFIX" | tr '\\' /)" \
        "$(winpath /usr/share/qt6/translations | tr '\\' /)" >"$(dirname "$exe")/qt.conf"
    start=$SECONDS
    platform=offscreen
    [[ $ON_SCREEN == *" $suite "* ]] && platform=windows
    (cd "$(dirname "$exe")" && WINEQT_QPA_PLATFORM=$platform timeout 600 wine "$exe" -o "$(winpath "$report"),txt" \
        >"$WORK/$suite.out" 2>&1)
    rc=$?
    took=$((SECONDS - start))
    totals=$(grep -a '^Totals:' "$report" 2>/dev/null | tr -d '\r')
    if [[ $rc -eq 0 && $totals =~ ,\ 0\ failed, ]]; then
        echo "PASS: $suite ($took s) $totals"
        # Each case left out says why.
        grep -a '^SKIP' "$report" | tr -d '\r' | sed 's/^/  /'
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
