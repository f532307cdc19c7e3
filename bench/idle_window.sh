#!/usr/bin/env bash
# Prints how long the setup window takes from start to its first presented frame, paired with a bare
# SDL2 + OpenGL window (bench/bare_window.cpp) started the same way (goal: at most 1.15 times it),
# and how much CPU the idle window uses over 10 seconds (target: under 1 % of one core). Runs on a
# private virtual display with a scratch home folder; needs a built program (scripts/build.sh), g++
# and SDL2's headers, Xvfb and xwininfo.
# As root it runs in a network namespace of its own, where the single-instance name (an abstract
# socket) meets no other setup; without root no other setup of this user may run meanwhile.
set -euo pipefail
if [ "${NORLA_BENCH_INSIDE:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  NORLA_BENCH_INSIDE=1 exec unshare --net "$BASH" "${BASH_SOURCE[0]}" "$@"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/common.sh"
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

# Start to first presented frame of one program, in seconds: each window is created hidden and
# shown after its first frame is on screen. The program is closed and waited for afterwards, so the
# next start meets no other setup.
first_frame() {
  local began shown pid
  began=$(date +%s%N)
  "$1" 2>/dev/null &
  pid=$!
  until xwininfo -name "$2" 2>/dev/null | grep -q IsViewable; do
    [ $(($(date +%s%N) - began)) -lt 10000000000 ] || { echo "bench: $1 showed no window in 10 s" >&2; exit 1; }
    sleep 0.005
  done
  shown=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" || true
  awk -v ns=$((shown - began)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}
g++ -O2 "$top/bench/bare_window.cpp" $(pkg-config --cflags --libs sdl2) -lGL -o "$scratch/bare_window"
setup_frame() { first_frame "$program" "Norla Launcher Setup"; }
bare_frame() { first_frame "$scratch/bare_window" "Bare SDL window"; }
paired "start to first presented frame against a bare SDL2 + OpenGL window" 1.15 setup_frame bare_frame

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
