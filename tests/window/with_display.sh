#!/usr/bin/env bash
# Runs the test program on a private virtual display, so its windows, screenshots and pointer do not
# meet those of tests running beside it on the suite's display.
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
# The display number is taken through the X server's lock file (/tmp/.X<n>-lock), never with
# -displayfd: that way of choosing skips the lock and counts a number as free when its abstract socket
# is, and abstract sockets live per network namespace. A server in a private network namespace then
# took a number a server outside already had, removed that server's socket file and left its clients
# (a setup started there, xdotool) talking to two different displays.
server=
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }' EXIT
ours() {  # ours N: the lock of display N names our server, and the display answers
  [ "$(tr -dc 0-9 2>/dev/null <"/tmp/.X$1-lock")" = "$server" ] && xdpyinfo -display ":$1" >/dev/null 2>&1
}
number=
for n in $(seq 0 500); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 200); do
    ours "$n" && { number=$n; break 2; }
    kill -0 "$server" 2>/dev/null || break  # another server took the number first
    sleep 0.05
  done
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
done
if [ -z "$number" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
"$@"
