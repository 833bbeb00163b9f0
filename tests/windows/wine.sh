# Shell helpers for the checks that run the Windows program under Wine. Source it; it defines
# functions and sets nothing up until they are called.
#
#   use_wine_prefix WORK_DIR  a Wine prefix of the check's own in WORK_DIR/prefix: quiet, 64-bit,
#                             no Mono or Gecko installer prompts
#   stop_wine                 ends every Windows process of that prefix and waits for them
#   winpath PATH              the Linux path as Windows programs see it (Z: is the root)

use_wine_prefix() {
    export WINEPREFIX=$1/prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree=;mshtml="
}

stop_wine() { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; }

winpath() { printf 'Z:%s' "${1//\//\\}"; }
