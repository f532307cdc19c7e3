#!/usr/bin/env bash
# Prints how long the setup window takes from start to its first presented frame, and how much CPU
# the idle window uses over 10 seconds (target: under 1 % of one core). Runs on a private virtual
# display with a scratch home folder; needs a built program (scripts/build.sh), Xvfb and xwininfo.
# As root it runs in a network namespace of its own, where the single-instance name (an abstract
# socket) meets no other setup; without root no other setup of this user may run meanwhile.
set -euo pipefail
if [ "${NORLA_BENCH_INSIDE:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  NORLA_BENCH_INSIDE=1 exec unshare --net "$BASH" "${BASH_SOURCE[0]}" "$@"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
program=${NORLA_BUILD_DIR:-$top/build}/norlasetup
idle_seconds=10
settle_seconds=1   # past the fade-in and the version query's answer

scratch=$(mktemp -d)
fd_file="$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
server=$!
setup=
cleanup() {
  [ -n "$setup" ] && kill "$setup" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -dc 0-9 <"$fd_file")"
unset WAYLAND_DISPLAY
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data"
mkdir -p "$HOME" "$XDG_DATA_HOME"

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

started=$(date +%s%N)
"$program" 2>"$scratch/stderr" &
setup=$!
# The window is created hidden and shown after its first frame is on screen.
until xwininfo -name "Norla Launcher Setup" 2>/dev/null | grep -q IsViewable; do sleep 0.005; done
shown=$(date +%s%N)
printf 'start to first presented frame: %d ms\n' $(((shown - started) / 1000000))

sleep "$settle_seconds"
ticks_per_second=$(getconf CLK_TCK)
before=$(cpu_ticks "$setup")
sleep "$idle_seconds"
after=$(cpu_ticks "$setup")
awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$idle_seconds" 'BEGIN {
  cpu = t / hz; share = 100 * cpu / s
  printf "idle CPU over %d s: %.2f s, %.2f %% of one core (target under 1 %%): %s\n", s, cpu, share,
         share < 1 ? "met" : "NOT met"
}'
kill -TERM "$setup"
wait "$setup" && status=0 || status=$?
setup=
printf 'exit status after close: %d\n' "$status"
