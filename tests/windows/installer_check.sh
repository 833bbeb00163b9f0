#!/usr/bin/env bash
# The Windows setup program in a Wine prefix of its own, under a private X server: it installs
# into no folder outside Program Files, silently or not; an install through its pages starts
# nothing from the (elevated) setup program; a silent install puts the program, its shortcut and
# its Add/Remove Programs entry in place; the installed program starts and shows its main window;
# a silent uninstall removes the program's files, shortcut and entry and leaves the shopper's
# settings (HKCU\Software\kestova).
#
# Wine cannot show access lists (its icacls prints nothing and exits 0 whatever it is given), so
# the folder's own access list is not read here: what is checked is that nothing is written
# outside Program Files, whose access list Windows itself gives what is installed.
#
# usage: installer_check.sh SETUP_EXE WORK_DIR
# Exit 0: passed; 77: skipped (wine, Xvfb or xdotool missing); anything else: failed.
set -uo pipefail

source "$(dirname "$0")/../support/xvfb.sh" || exit 1
source "$(dirname "$0")/wine.sh" || exit 1
if [[ $# -ne 2 ]]; then
    echo "usage: $0 SETUP_EXE WORK_DIR" >&2
    exit 2
fi
SETUP=$(realpath -e -- "$1") || exit 1
WORK=$(realpath -m -- "$2")
VERSION=$(basename "$SETUP" | sed -n 's/^pelorin-\(.*\)-setup\.exe$/\1/p')
[[ -n $VERSION ]] || { echo "FAIL: $SETUP is not named pelorin-<version>-setup.exe"; exit 1; }

for tool in wine wineserver Xvfb xdotool timeout; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
rm -rf "$WORK" && mkdir -p "$WORK"
use_wine_prefix "$WORK"
track_started
trap 'stop_wine; stop_started' EXIT

fail() {
    echo "FAIL: $*"
    [[ -n ${DISPLAY:-} ]] && import -display "$DISPLAY" -window root "$WORK/failure.png" 2>/dev/null &&
        echo "screenshot: $WORK/failure.png"
    exit 1
}
timed() {
    local what=$1 start=$SECONDS; shift
    "$@" || return
    echo "$what: $((SECONDS - start)) s"
}

INSTDIR_WIN='C:\Program Files\Pelorin'
INSTDIR=$WINEPREFIX/drive_c/Program\ Files/Pelorin
SHORTCUT=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Pelorin.lnk
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelorin'
SETTINGS_KEY='HKCU\Software\kestova'

# reg_value KEY NAME: the value's data as `wine reg query` prints it (REG_SZ and REG_DWORD).
reg_value() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 \+REG_[A-Z_]\+ \+//p"
}

start_xvfb "$WORK" || fail "Xvfb did not start"
timed "new Wine prefix" bash -c 'wineboot --init >/dev/null 2>&1 && wineserver -w' ||
    fail "wineboot could not make a prefix"

# ---- No folder outside Program Files ------------------------------------------------------------
no_trace_of() {  # LINUX_PATH: nothing installed there, no Add/Remove Programs entry
    [[ ! -e $1 ]] || fail "written outside Program Files: $1"
    wine reg query "$UNINSTALL_KEY" >/dev/null 2>&1 && fail "an Add/Remove Programs entry was written"
    return 0
}
declare -A outside=(  # the folder as given to /D, and where it is on the Linux side
    ['C:\Pelorin']=$WINEPREFIX/drive_c/Pelorin
    ['C:\Program Files\..\Pelorin']=$WINEPREFIX/drive_c/Pelorin
    ['C:\Program Files Pelorin']=$WINEPREFIX/drive_c/Program\ Files\ Pelorin
    ['C:\Program Files (x86)\Pelorin']=$WINEPREFIX/drive_c/Program\ Files\ \(x86\)/Pelorin
    ['C:\users\Public\Pelorin']=$WINEPREFIX/drive_c/users/Public/Pelorin
    ['C:\Program Files']=$WINEPREFIX/drive_c/Program\ Files/uninstall.exe
)
# install_into FOLDER: setup.exe /S /D=FOLDER, its exit code. NSIS reads /D unquoted to the end
# of its command line, and Wine quotes an argument with a space, so the words go one by one.
install_into() {
    local words rc
    read -ra words <<<"/D=$1"
    timeout 300 wine "$SETUP" /S "${words[@]}"
    rc=$?
    wineserver -w
    return $rc
}
for folder in "${!outside[@]}"; do
    install_into "$folder"
    rc=$?
    [[ $rc == 2 ]] || fail "setup.exe /S /D=$folder exited with $rc, not 2 (refused)"
    no_trace_of "${outside[$folder]}"
done
echo "silent install refused ${#outside[@]} folders outside Program Files"
# Another folder inside Program Files, named in other letter case, is taken.
install_into 'c:\PROGRAM FILES\kestova\Pelorin' || fail "setup.exe /S /D=c:\PROGRAM FILES\kestova\Pelorin failed"
[[ -f $WINEPREFIX/drive_c/Program\ Files/kestova/Pelorin/pelorin.exe ]] ||
    fail "nothing installed into C:\Program Files\kestova\Pelorin"
timeout 300 wine 'C:\Program Files\kestova\Pelorin\uninstall.exe' /S && wineserver -w ||
    fail "could not uninstall from C:\Program Files\kestova\Pelorin"
[[ ! -e $WINEPREFIX/drive_c/Program\ Files/kestova/Pelorin ]] || fail "C:\Program Files\kestova\Pelorin left behind"
echo "silent install into another folder inside Program Files, and uninstall"

installer_windows() { timeout 5 xdotool search --onlyvisible --name '^Pelorin 安装' 2>/dev/null; }
setup_running() { [[ -n ${SETUP_PID:-} ]] && kill -0 "$SETUP_PID" 2>/dev/null; }
run_setup() {  # ARGUMENTS...: the setup program with its pages, in the background
    wine "$SETUP" "$@" >>"$WORK/setup.out" 2>&1 &
    SETUP_PID=$!
    PIDS+=("$SETUP_PID")
    wait_for 60 eval '[[ $(installer_windows | wc -l) == 1 ]]' || fail "the setup program showed no window"
}
focus_setup() { xdotool windowfocus "$(installer_windows | head -n1)" 2>/dev/null; }

# Through the pages: "安装" on the directory page with a folder outside Program Files shows why
# and stays there.
run_setup '/D=C:\Pelorin'
focus_setup
xdotool key Return
wait_for 20 eval '[[ $(installer_windows | wc -l) == 2 ]]' ||
    fail "no message box on installing into C:\Pelorin"
import -display "$DISPLAY" -window root "$WORK/refused.png" 2>/dev/null && echo "screenshot: $WORK/refused.png"
xdotool key Return  # closes the box
wait_for 20 eval '[[ $(installer_windows | wc -l) == 1 ]]' || fail "the message box did not close"
setup_running || fail "the setup program ended after the message box"
no_trace_of "$WINEPREFIX/drive_c/Pelorin"
xdotool key Escape  # 取消
wait_for 20 eval '! setup_running' || fail "the setup program did not end on Escape"
wineserver -w
no_trace_of "$WINEPREFIX/drive_c/Pelorin"
echo "through the pages: C:\Pelorin refused with a message, nothing written"

# Through the pages into Program Files: Enter takes every default ("安装", then "完成") and the
# setup program ends without starting Pelorin.
run_setup
start=$SECONDS
while setup_running && ((SECONDS - start < 180)); do
    focus_setup
    xdotool key Return
    sleep 2
done
setup_running && fail "the setup program did not finish within 180 s of Enter presses"
[[ -f $INSTDIR/pelorin.exe ]] || fail "the install through the pages installed no pelorin.exe"
# Started from the setup program, Pelorin would show its window, and keep the prefix running.
find_main() { timeout 5 xdotool search --onlyvisible --name '^Pelorin V' >/dev/null 2>&1; }
wait_for 10 find_main && fail "the setup program started Pelorin (as administrator)"
timeout 30 wineserver -w || fail "a program of the setup's is still running 30 s after it ended"
echo "through the pages: installed into Program Files, nothing started"

# ---- Silent install ----------------------------------------------------------------------------
install_silently() { timeout 300 wine "$SETUP" /S; local rc=$?; wineserver -w; return $rc; }
timed "silent install" install_silently || fail "setup.exe /S failed"
for file in pelorin.exe uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6Network.dll libcurl.dll \
            platforms/qwindows.dll tls/qschannelbackend.dll; do
    [[ -f $INSTDIR/$file ]] || fail "not installed: $file"
done
[[ -f $SHORTCUT ]] || fail "no Start-menu shortcut"
declare -A expected=(
    [DisplayName]="Pelorin"
    [DisplayVersion]="$VERSION"
    [Publisher]="kestova"
    [DisplayIcon]="$INSTDIR_WIN\\pelorin.exe,0"
    [InstallLocation]="$INSTDIR_WIN"
    [UninstallString]="\"$INSTDIR_WIN\\uninstall.exe\""
    [QuietUninstallString]="\"$INSTDIR_WIN\\uninstall.exe\" /S"
)
for name in "${!expected[@]}"; do
    got=$(reg_value "$UNINSTALL_KEY" "$name")
    [[ $got == "${expected[$name]}" ]] || fail "uninstall entry $name is '$got', not '${expected[$name]}'"
done
size=$(reg_value "$UNINSTALL_KEY" EstimatedSize)
[[ $size =~ ^0x[0-9a-f]+$ ]] && (( size > 0 )) || fail "uninstall entry EstimatedSize is '$size'"
echo "installed: files, shortcut and Add/Remove Programs entry"

# ---- The program's own resources: a window program (no console), icon, version, manifest -----
EXE=$INSTDIR/pelorin.exe
if command -v wrestool >/dev/null && command -v x86_64-w64-mingw32-objdump >/dev/null; then
    # Read whole first: grep -q would end the pipe early, and pipefail would count that.
    headers=$(x86_64-w64-mingw32-objdump -p "$EXE")
    grep -q '^Subsystem.*(Windows GUI)' <<<"$headers" ||
        fail "pelorin.exe is not a window program (it would open a console)"
    wrestool -l --type=14 "$EXE" | grep -q . || fail "pelorin.exe has no icon"
    # The version block is UTF-16: drop the zero bytes to read its strings.
    version_block=$(wrestool -x --raw --type=16 "$EXE" | tr -d '\0')
    [[ $version_block == *"ProductVersion"*"$VERSION"* && $version_block == *"CompanyName"*"kestova"* ]] ||
        fail "pelorin.exe's version information does not name version $VERSION and kestova"
    manifest=$(wrestool -x --raw --type=24 "$EXE")
    [[ $manifest == *"<dpiAwareness"*">PerMonitorV2<"* && $manifest == *'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'* ]] ||
        fail "pelorin.exe's manifest declares no per-monitor DPI awareness or no Common Controls 6"
    echo "pelorin.exe: window program with icon, version $VERSION and manifest"
else
    echo "note: icoutils or MinGW binutils missing; the program's resources are not checked"
fi

# ---- The installed program starts and shows its main window -----------------------------------
wine "$INSTDIR_WIN\\pelorin.exe" >"$WORK/pelorin.out" 2>&1 &
PIDS+=($!)
WID=
main_window() { WID=$(timeout 5 xdotool search --onlyvisible --name '^Pelorin V' 2>/dev/null | head -n1); [[ -n $WID ]]; }
start=$SECONDS
wait_for 60 main_window || fail "the installed program showed no main window"
echo "main window \"$(xdotool getwindowname "$WID")\" after $((SECONDS - start)) s"
import -display "$DISPLAY" -window root "$WORK/installed.png" 2>/dev/null && echo "screenshot: $WORK/installed.png"
# Closed as a person closes it (WM_CLOSE); it then saves its settings.
wine taskkill /im pelorin.exe >/dev/null 2>&1
gone() { ! timeout 5 xdotool search --name '^Pelorin V' >/dev/null 2>&1; }
wait_for 20 gone || fail "the program did not close"
wineserver -w

# ---- Silent uninstall keeps the shopper's settings ---------------------------------------------
wine reg add "$SETTINGS_KEY" /v InstallerCheck /t REG_SZ /d kept /f >/dev/null 2>&1 ||
    fail "could not write $SETTINGS_KEY"
# The uninstaller copies itself away and waits for nothing: wineserver -w waits for the copy.
uninstall_silently() { timeout 300 wine "$INSTDIR_WIN\\uninstall.exe" /S; local rc=$?; wineserver -w; return $rc; }
timed "silent uninstall" uninstall_silently || fail "uninstall.exe /S failed"
[[ ! -e $INSTDIR ]] || fail "left behind in the install folder: $(cd "$INSTDIR" && find . | head -20)"
[[ ! -e $SHORTCUT ]] || fail "the Start-menu shortcut is still there"
wine reg query "$UNINSTALL_KEY" >/dev/null 2>&1 && fail "the Add/Remove Programs entry is still there"
[[ $(reg_value "$SETTINGS_KEY" InstallerCheck) == kept ]] || fail "the settings in $SETTINGS_KEY are gone"
echo "uninstalled: files, shortcut and entry gone, settings kept"
echo "PASS"
