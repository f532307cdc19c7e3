#!/usr/bin/env bash
# Prints how long a newcomer waits for the setup window: `bash scripts/try-install.sh` in a fresh
# clone of this tree's committed state, with the packages present and nothing built, from the
# command to the setup's window on screen (goal: well under a minute). ccache is off, so the figure
# is what a fresh machine sees; CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs, one per processor by
# default. Each run is a clone of its own; NORLA_BENCH_RUNS sets how many (1 by default), and the
# median is printed with each run's figure.
#
# Runs on a private virtual display; as root inside a private network namespace of the network test
# kit (try-install.sh's fake listens on the service's addresses). Needs git, Xvfb and xwininfo.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
NORLA_BENCH_RUNS=${NORLA_BENCH_RUNS:-1}
source "$top/bench/common.sh"
if [ "$(id -u)" -eq 0 ] && [ -z "${NORLA_NETNS:-}" ]; then
  exec bash "$top/tests/support/net/netns.sh" -- bash "$0" "$@"
fi
# The tests' private display (its number taken through the X server's lock).
if [ -z "${NORLA_BENCH_DISPLAY:-}" ]; then
  NORLA_BENCH_DISPLAY=1 exec bash "$top/tests/window/with_display.sh" bash "$0" "$@"
fi
make_scratch
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
export CCACHE_DISABLE=1
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
limit_seconds=900

# One fresh clone, try-install.sh in it, and the seconds until the setup's window is viewable. The
# road then ends: the script's process group (the script, the fake service and the setup) is stopped.
first_window() {
  local clone=$scratch/clone-$1 began road
  git clone -q "$top" "$clone"
  began=$(date +%s%N)
  setsid bash "$clone/scripts/try-install.sh" --audience everyone >"$clone.log" 2>&1 &
  road=$!
  until xwininfo -name "Norla Launcher Setup" 2>/dev/null | grep -q IsViewable; do
    if ! kill -0 "$road" 2>/dev/null || [ $(($(date +%s%N) - began)) -gt $((limit_seconds * 1000000000)) ]; then
      echo "bench: no setup window; the end of try-install.sh's output:" >&2
      tail -n 20 "$clone.log" >&2
      kill -- "-$road" 2>/dev/null || true
      exit 1
    fi
    sleep 0.05
  done
  awk -v ns=$(($(date +%s%N) - began)) 'BEGIN { printf "%.1f\n", ns / 1e9 }'
  kill -TERM -- "-$road" 2>/dev/null || true
  wait "$road" 2>/dev/null || true
  rm -rf "$clone"
}

figures=()
for run in $(seq "$runs"); do
  figure=$(first_window "$run") || exit 1
  figures+=("$figure")
done
awk -v m="$(printf '%s\n' "${figures[@]}" | median)" -v all="${figures[*]}" -v jobs="$jobs" 'BEGIN {
  printf "from `bash scripts/try-install.sh` in a fresh clone to the setup window: %.1f s (runs: %s; %d compile jobs, ccache off; goal: well under 60 s: %s)\n",
    m, all, jobs, (m < 60) ? "under" : "NOT under" }'
