#!/usr/bin/env bash
# Prints how long the setup window takes from start to its first presented frame, paired with a bare
# SDL2 + OpenGL window (bench/bare_window.cpp) started the same way (goal: at most 1.15 times it)
# and with the same window drawing one textured rectangle through GLSL 150 shaders (what any first
# frame drawn with shaders costs over the bare one, so the goal can be read against it),
# how much CPU the idle window uses over 30 seconds (target: under 1 % of one core), and how much it
# uses over 30 seconds of an animation, the spinner of the browser approval (target: under 15 % of one
# core with Mesa's software renderer, llvmpipe, which is what the private display renders with).
#
# Runs on a private virtual display with a scratch home folder, inside a private network namespace of
# the network test kit (root), where the loopback fake service offers no release before an approval:
# Install then waits in the approval, and the stand-in browser never answers. Needs a built tree
# (scripts/build.sh), g++ and SDL2's headers, Xvfb, xwininfo, xdotool, python3 and curl. Without root
# only the first-frame and idle figures are printed, and no other setup of this user may run meanwhile
# (the single-instance name).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/common.sh"
build=${NORLA_BUILD_DIR:-$top/build}
program=$build/norlasetup
measure_seconds=30
settle_seconds=1   # past the fade-in and the version query's answer
[ -x "$program" ] || { echo "build the tree first: scripts/build.sh" >&2; exit 2; }

with_service=0
if [ -n "${NORLA_NETNS:-}" ]; then
  with_service=1
elif [ "$(id -u)" -eq 0 ]; then
  exec bash "$top/tests/support/net/netns.sh" -- bash "$0" "$@"
fi

# The tests' private display (its number taken through the X server's lock, started without resets).
if [ -z "${NORLA_BENCH_DISPLAY:-}" ]; then
  NORLA_BENCH_DISPLAY=1 exec bash "$top/tests/window/with_display.sh" bash "$0" "$@"
fi

scratch=$(mktemp -d /tmp/norla-bench-XXXXXX)
setup= fake=
cleanup() {
  for pid in $setup $fake; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$scratch/bin"

if [ $with_service -eq 1 ]; then
  python3 "$top/tests/api/fake_service.py" --certs "$NORLA_TEST_CERTS" --work "$scratch/fake" \
    --listen 127.0.20.1:443 --listen 127.0.20.2:443 --config '{"audience": "token"}' >"$scratch/fake.out" 2>/dev/null &
  fake=$!
  for _ in $(seq 100); do grep -q ready "$scratch/fake.out" 2>/dev/null && break; sleep 0.05; done
  # The stand-in browser notes that the approval began and never decides.
  printf '#!/bin/sh\ntouch "%s"\n' "$scratch/approval" >"$scratch/bin/xdg-open"
  chmod 755 "$scratch/bin/xdg-open"
  export PATH="$scratch/bin:$PATH"
fi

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
textured_window() { exec "$scratch/bare_window" textured; }
textured_frame() { first_frame textured_window "Bare SDL window"; }
paired "start to first presented frame against a bare SDL2 + OpenGL window" 1.15 setup_frame bare_frame
# What any first frame drawn with OpenGL 3.3 shaders costs over the bare one, for the figure above.
paired "a window drawing one textured rectangle with shaders against the bare one" - textured_frame bare_frame
paired "start to first presented frame against that textured window" - setup_frame textured_frame

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
ticks_per_second=$(getconf CLK_TCK)

# Prints the CPU share of the setup over the measuring time, with its target in percent.
measure() {
  local what=$1 target=$2 before after
  before=$(cpu_ticks "$setup")
  sleep "$measure_seconds"
  after=$(cpu_ticks "$setup")
  awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$measure_seconds" -v what="$what" -v goal="$target" 'BEGIN {
    cpu = t / hz; share = 100 * cpu / s
    printf "%s CPU over %d s: %.2f s, %.2f %% of one core (target under %s %%): %s\n", what, s, cpu, share, goal,
           share < goal ? "met" : "NOT met"
  }'
}

started=$(date +%s%N)
"$program" 2>"$scratch/stderr" &
setup=$!
# The window is created hidden and shown after its first frame is on screen.
until xwininfo -name "Norla Launcher Setup" 2>/dev/null | grep -q IsViewable; do sleep 0.005; done
shown=$(date +%s%N)
printf 'start to first presented frame: %d ms\n' $(((shown - started) / 1000000))

sleep "$settle_seconds"
measure "idle" 1

if [ $with_service -eq 1 ]; then
  window=$(xwininfo -name "Norla Launcher Setup" | awk '/Window id:/ { print $4 }')
  # The terms check box, then Install (window pixels: the panel sits 5 px inside).
  xdotool mousemove --window "$window" 50 384 click 1
  sleep 0.3
  xdotool mousemove --window "$window" 275 514 click 1
  xdotool mousemove --window "$window" 5 300  # off the buttons: nothing hovered moves
  for _ in $(seq 300); do [ -e "$scratch/approval" ] && break; sleep 0.05; done
  if [ -e "$scratch/approval" ]; then
    sleep "$settle_seconds"
    measure "approval spinner" 15
  else
    echo "approval spinner: the approval never began (see $scratch/stderr)" >&2
  fi
else
  echo "approval spinner: skipped (needs root for the private network and the fake service)"
fi

# A close while the job runs only cancels it; the next one closes the window.
kill -TERM "$setup"
sleep 1
kill -TERM "$setup" 2>/dev/null || true
wait "$setup" && status=0 || status=$?
setup=
printf 'exit status after close: %d\n' "$status"
