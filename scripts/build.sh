#!/usr/bin/env bash
# Configures and builds Norla Setup and its tests in build/ (or $NORLA_BUILD_DIR). The build is
# optimised; the program's debug information goes to norlasetup.debug beside it (gdb finds it there),
# so norlasetup itself, which every installation copies as its maintenance tool, stays small.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${NORLA_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
