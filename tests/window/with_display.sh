#!/usr/bin/env bash
# Runs the test program on a private virtual display, so its windows, screenshots and pointer do not
# meet those of tests running beside it on the suite's display. Xvfb picks a free display number.
#
#   with_display.sh [--private-network] COMMAND [ARGUMENTS...]
#
# --private-network: as root, everything runs in a network namespace of its own. The single-instance
# name of the setup is an abstract socket, and those live per network namespace, so the programs this
# test starts meet only each other's name, never that of a setup someone else runs on this machine.
# Without root the test runs as it is and shares the name with the rest of the machine.
#
# -noreset: by default the X server resets when its last client disconnects, and a client that
# connects during the reset is dropped or never gets its setup reply. The tests close one window (or
# program) and open the next at once, and each xwininfo or xdotool may be the last client for a moment,
# so without it a window would now and then fail to open or hang in XOpenDisplay under load.
set -euo pipefail
if [ "${1:-}" = "--private-network" ]; then
  shift
  if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
    exec unshare --net "$BASH" "${BASH_SOURCE[0]}" "$@"
  fi
fi
fd_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fd_file" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$fd_file"' EXIT
for _ in $(seq 100); do
  [ -s "$fd_file" ] && break
  sleep 0.05
done
number=$(tr -dc 0-9 <"$fd_file")
if [ -z "$number" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
"$@"
