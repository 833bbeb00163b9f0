# The helpers scripts/windows and scripts/windows-toolchain share: `log` and `die` on stderr,
# `step`, which runs one named step and records its wall time in TIMINGS. Sourced; the script
# sets STEPS_NAME first (die's prefix).
log() { printf '== %s\n' "$*" >&2; }
die() { printf '%s: %s\n' "${STEPS_NAME:-${0##*/}}" "$*" >&2; exit 1; }

TIMINGS=()
# step NAME COMMAND...: runs COMMAND and records how long it took.
step() {
  local name=$1 start=$SECONDS
  shift
  log "$name"
  "$@"
  TIMINGS+=("$name: $((SECONDS - start)) s")
  log "$name: done in $((SECONDS - start)) s"
}
