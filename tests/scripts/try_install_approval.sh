#!/usr/bin/env bash
# try-install.sh through the browser approval, on a display, driven with real input: the stand-in
# browser's dialog asks for the code that Setup shows (as the setup's "Type this code on the Norla
# page that opened." says), stands in the bottom-right corner of the screen clear of the setup's
# window, asks again after a wrong code, approves on the right one typed in lower case with a hyphen,
# and the road ends installed, with the token on the second release query. Runs inside
# tests/support/net/netns.sh (the service's addresses are ours) and tests/window/with_display.sh.
#
#   try_install_approval.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
top=$1
build=$2
source "$(dirname "$0")/road_input.sh"
for tool in zenity xdotool xwininfo dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "SKIP: the stand-in browser's dialog needs $tool" >&2; exit 77; }
done
work=$(mktemp -d /tmp/norla-approval-XXXXXX)
trap end_road EXIT

# zenity as the dialog runs it, noting its arguments first, so the test can read what it asks.
mkdir "$work/bin"
cat > "$work/bin/zenity" <<STUB
#!/bin/sh
printf '%s\n' "\$*" >> "$work/dialogs"
exec $(command -v zenity) "\$@"
STUB
chmod 755 "$work/bin/zenity"
PATH="$work/bin:$PATH" NORLA_BUILD_DIR=$build KEYRING_HOME=$work/keyring setsid \
  dbus-run-session -- sh "$top/tests/support/with_unlocked_keyring.sh" \
  bash "$top/scripts/try-install.sh" > "$work/out" 2>&1 &
road=$!

# Waits for dialog number N (zenity's Nth start) to stand still in the corner; prints its geometry.
dialog_in_corner() {
  local dialog= x y w h
  for _ in $(seq 200); do [ "$(cat "$work/dialogs" 2>/dev/null | wc -l)" -ge "$1" ] && break; sleep 0.1; done
  for _ in $(seq 100); do
    dialog=$(window_named '^Norla account page \(fake\)$' 1) || true
    if [ -n "$dialog" ]; then
      read -r x y w h < <(geometry "$dialog")
      if [ $((x + w)) -eq "$screen_width" ] && [ $((y + h)) -eq "$screen_height" ]; then
        echo "$dialog $x $y $w $h"
        return 0
      fi
    fi
    sleep 0.1
  done
  return 1
}
read -r screen_width screen_height < <(xdotool getdisplaygeometry)

# The build is up to date, so the window comes as fast as the program starts.
setup=$(window_named '^Norla Launcher Setup$' 90) || true
[ -n "$setup" ] || give_up "no setup window"
sleep 0.6  # past the fade-in
read -r sx sy sw sh < <(geometry "$setup")
press 50 384.5   # "I agree…"
press 275 514    # Install
wait_for_line "$work/out" 'the setup opened .*\(code [0-9A-F]{8}\)' 30 || give_up "the setup opened no account page"
code=$(grep -oE '\(code [0-9A-F]{8}\)' "$work/out" | tr -dc '0-9A-F' | tail -c 8)

first=$(dialog_in_corner 1) || give_up "the dialog did not reach the bottom-right corner"
read -r dialog dx dy dw dh <<<"$first"
check "the dialog ($dx,$dy ${dw}x$dh) leaves the setup's window ($sx,$sy ${sw}x$sh) uncovered" \
  test $((dx >= sx + sw || dy >= sy + sh)) -eq 1
check "the dialog asks for the code that Setup shows" grep -qF "Type the code that Setup shows." <(sed -n 1p "$work/dialogs")
check "nothing tells the user to read a code off the page" bash -c '! grep -q "Check that Setup shows" "$1"' _ "$work/dialogs"

xdotool windowfocus --sync "$dialog" type --delay 40 'WRONG-12'
xdotool key --window "$dialog" Return
second=$(dialog_in_corner 2) || give_up "no second dialog after a wrong code"
read -r dialog dx dy dw dh <<<"$second"
check "a wrong code is refused and asked for again" grep -qF "That is not the code that Setup shows." <(sed -n 2p "$work/dialogs")
check "a wrong code decides nothing" bash -c '! grep -q "the browser answered" "$1"' _ "$work/out"

typed=$(tr '[:upper:]' '[:lower:]' <<<"${code:0:4}-${code:4}")
xdotool windowfocus --sync "$dialog" type --delay 40 "$typed"
xdotool key --window "$dialog" Return
check "the code typed in lower case with a hyphen approves" wait_for_line "$work/out" "the browser answered approved" 10

home=$(scratch_of "$work/out")/home
check "the installation is recorded" wait_for_file "$home/.local/share/Norla/install.json" 60
close_and_wait
check "the road ends with status 0 (it ended with $status)" test "$status" -eq 0
check "the second release query carried the token" grep -qE "GET /api/client/launcher.*with token" "$work/out"
[ $fail -eq 0 ] || cat "$work/out" >&2
exit $fail
