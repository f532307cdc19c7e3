# Shared by the tests of try-install.sh that walk the road on a display (sourced): checks that are
# counted, waits with a limit, and real input on the setup's window through xdotool.

fail=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; fail=1; fi
}
give_up() { echo "FAIL: $1" >&2; cat "$work/out" >&2; exit 1; }
wait_for_line() {  # wait_for_line FILE PATTERN SECONDS
  for _ in $(seq $(($3 * 10))); do grep -qE "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
window_named() { timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
geometry() {  # geometry WINDOW: "X Y WIDTH HEIGHT"
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
# A press at a point of the setup's window ($setup; the panel lies 5 pixels inside), the pointer moving
# over free panel space first so the window sees a motion, as the end-to-end tests do.
press() {
  xdotool mousemove --window "$setup" 305 475; sleep 0.15
  xdotool mousemove --window "$setup" "$1" "$2"; sleep 0.15
  xdotool click 1; sleep 0.25
}
# The scratch folder try-install.sh printed, once it is done with it.
scratch_of() { sed -n 's/.*scratch home \(.*\)\/home$/\1/p' "$1" 2>/dev/null | head -n 1; }
wait_for_file() {  # wait_for_file PATH SECONDS: until it exists and is not empty
  for _ in $(seq $(($2 * 10))); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}
# Closes the finished setup by its title bar's button and waits for the road ($road, started in the
# background) to end; its exit status goes to $status.
close_and_wait() {
  sleep 1  # the finished screen slides in
  press 521 27
  status=0
  for _ in $(seq 300); do kill -0 "$road" 2>/dev/null || break; sleep 0.1; done
  wait "$road" || status=$?
  road=
}
# At exit: the road, started with setsid as $road, ends with its whole process group (the script,
# the fake service, the setup and its browser); its scratch folder and the test's $work go.
road=
end_road() {
  [ -n "$road" ] && kill -- "-$road" 2>/dev/null
  local scratch
  scratch=$(scratch_of "$work/out")
  [ -n "$scratch" ] && rm -rf "$scratch"
  rm -rf "$work"
}
