#!/usr/bin/env bash
# The real pelorin window on the accessibility bus: a private X server (Xvfb), a private D-Bus
# session with the AT-SPI bus, pelorin with accessibility switched on, and atspi_check.py
# reading and driving the window as a screen reader would (python3-pyatspi).
#
# usage: atspi_check.sh PELORIN WORK_DIR [THEME | --demo DEMO_SERVICE SERVICE_HOST]
#   THEME  a Qt platform theme to run pelorin with (QT_QPA_PLATFORMTHEME, for instance gtk3);
#          the check fails when pelorin has not loaded it
#   --demo  the bundled demo service on the port of SERVICE_HOST (the host compiled into
#          PELORIN), in a private network namespace when one can be had (as real_window.sh):
#          the check then also signs in and walks the purchased-items list
# Exit 0: passed; 77: skipped, the AT-SPI bus cannot be started here; anything else: failed.
# Every wait is bounded; only the processes started here are stopped.
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../support/xvfb.sh" || exit 1

# ---- Inside the private D-Bus session (dbus-run-session runs this script again) -------------
if [[ ${1:-} == --inner ]]; then
    PELORIN=$2 WORK=$3 PYTHON=$4 LAUNCHER=$5 THEME=$6 LISTS=$7
    track_started

    export XDG_RUNTIME_DIR=$WORK/runtime  # the AT-SPI bus puts its socket here

    # The AT-SPI bus launcher: registers org.a11y.Bus on the session bus and starts the
    # accessibility bus, on which the registry is started when first asked for.
    "$LAUNCHER" --launch-immediately --a11y=1 >"$WORK/launcher.log" 2>&1 &
    PIDS+=($!)
    LAUNCHER_PID=$!
    # Asks only once the launcher owns the name: asking earlier would have the session bus
    # start a second launcher of its own.
    bus_address() {
        timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' &&
        timeout 5 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress 2>/dev/null | grep -o '"unix:[^"]*"'
    }
    deadline=$((SECONDS + 20))
    until A11Y_BUS=$(bus_address); do
        if ((SECONDS >= deadline)) || ! kill -0 "$LAUNCHER_PID" 2>/dev/null; then
            echo "SKIP: the AT-SPI bus did not start"
            cat "$WORK/launcher.log"
            exit 77
        fi
        sleep 0.2
    done
    echo "AT-SPI bus: $A11Y_BUS"

    theme_env=(-u QT_QPA_PLATFORMTHEME)
    [[ -n $THEME ]] && theme_env=(QT_QPA_PLATFORMTHEME="$THEME")
    env -u QT_SCALE_FACTOR -u QT_SCREEN_SCALE_FACTORS -u NO_AT_BRIDGE "${theme_env[@]}" \
        XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" \
        QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
        "$PELORIN" >"$WORK/pelorin.out" 2>&1 &
    PIDS+=($!)
    PELORIN_PID=$!

    WID=
    deadline=$((SECONDS + 30))
    until WID=$(timeout 5 xdotool search --onlyvisible --name '^Pelorin V1\.5$' 2>/dev/null | head -n1) &&
          [[ -n $WID ]]; do
        if ((SECONDS >= deadline)) || ! kill -0 "$PELORIN_PID" 2>/dev/null; then
            echo "FAIL: the main window did not appear"
            cat "$WORK/pelorin.out"
            exit 1
        fi
        sleep 0.2
    done

    # The theme asked for is the one in use: its plugin is loaded (libqgtk3.so for gtk3).
    if [[ -n $THEME ]] && ! grep -q "/platformthemes/libq$THEME\.so" "/proc/$PELORIN_PID/maps"; then
        echo "FAIL: pelorin did not load the platform theme $THEME (scripts/install-deps)"
        cat "$WORK/pelorin.out"
        exit 1
    fi

    timeout --kill-after=5 120 "$PYTHON" "$HERE/atspi_check.py" "$WID" "$PELORIN_PID" $LISTS
    rc=$?
    if [[ $rc -ne 0 ]]; then
        [[ $rc -eq 124 ]] && echo "FAIL: atspi_check.py did not finish in time"
        timeout 10 import -window root "$WORK/failure.png" 2>/dev/null && echo "screenshot: $WORK/failure.png"
        echo "--- pelorin output ---"; cat "$WORK/pelorin.out"
        [[ $rc -eq 77 ]] && rc=1  # a skip is decided above, never by the checker
    fi
    kill -0 "$PELORIN_PID" 2>/dev/null || { echo "FAIL: pelorin ended during the check"; rc=1; }
    exit "$rc"
fi

# ---- Outside: tools, a private X server, the private session --------------------------------
if [[ $# -lt 2 || $# -gt 5 || ($# -gt 3 && $3 != --demo) ]]; then
    echo "usage: $0 PELORIN WORK_DIR [THEME | --demo DEMO_SERVICE SERVICE_HOST]" >&2
    exit 2
fi
PELORIN=$(realpath -e -- "$1") || exit 1
WORK=$(realpath -m -- "$2")
THEME= DEMO= SERVICE_HOST= LISTS=
if [[ ${3:-} == --demo ]]; then
    DEMO=$(realpath -e -- "$4") || exit 1
    SERVICE_HOST=$5
    LISTS=lists
    enter_private_network "$0" "$@"
else
    THEME=${3:-}
fi

LAUNCHER=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [[ -x $candidate ]] && { LAUNCHER=$candidate; break; }
done
for tool in dbus-run-session dbus-daemon dbus-send; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed: no D-Bus session"; exit 77; }
done
[[ -n $LAUNCHER ]] || { echo "SKIP: at-spi2-core is not installed: no AT-SPI bus"; exit 77; }
for tool in Xvfb xdotool import timeout; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps)"; exit 1; }
done
# Debian's python3, whose dist-packages hold pyatspi (another python3 may come first on PATH).
PYTHON=
for candidate in /usr/bin/python3 "$(command -v python3)"; do
    [[ -x $candidate ]] && "$candidate" -c 'import pyatspi' 2>/dev/null && { PYTHON=$candidate; break; }
done
[[ -n $PYTHON ]] || { echo "FAIL: python3-pyatspi is not installed (scripts/install-deps)"; exit 1; }

rm -rf "$WORK" && mkdir -p "$WORK"/{config,data,runtime,demo} && chmod 700 "$WORK/runtime"
track_started

if [[ -n $DEMO ]]; then
    start_demo_service "$DEMO" "$SERVICE_HOST" "$WORK/demo" "$WORK/service.out" "$WORK/service.log"
    case $? in 0) ;; 77) exit 77 ;; *) echo "FAIL: the demo service did not start"; cat "$WORK/service.out"; exit 1 ;; esac
fi

# A private X server on a free display.
start_xvfb "$WORK" || { echo "FAIL: Xvfb did not start"; cat "$WORK/xvfb.out"; exit 1; }
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

timeout --kill-after=10 200 dbus-run-session -- bash "$0" --inner "$PELORIN" "$WORK" "$PYTHON" "$LAUNCHER" "$THEME" "$LISTS" &
PIDS+=($!)
wait "${PIDS[-1]}"
rc=$?
[[ $rc -eq 124 ]] && echo "FAIL: the check did not finish in time"
exit "$rc"
