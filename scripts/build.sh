#!/usr/bin/env bash
# Configures and builds Norla Setup and its tests in build/ (or $NORLA_BUILD_DIR). The build is
# optimised; the program's debug information goes to norlasetup.debug beside it (gdb finds it there),
# so norlasetup itself, which every installation copies as its maintenance tool, stays small.
#
#   build.sh [--program] [CMAKE OPTIONS...]
#
# --program builds only the setup program (and the logo and resources it embeds), not the test
# programs: what run.sh and try-install.sh start, in a fraction of the time. The configuration is the
# same either way, so a later full build (test.sh) reuses what was built and reconfigures nothing.
# $CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs (default: one per processor).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${NORLA_BUILD_DIR:-$top/build}
targets=()
if [ "${1:-}" = "--program" ]; then
  targets=(--target norlasetup)
  shift
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
