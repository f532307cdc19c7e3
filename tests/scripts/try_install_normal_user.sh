#!/usr/bin/env bash
# try-install.sh as a normal user, who is not root: the road runs in the user, network and mount
# namespace the script makes for itself, where every file of the real root shows as owned by
# "nobody". The setup must still take its default install folder in the scratch home and install
# there, not refuse it with "Another user can change this folder.". On a display of its own
# (tests/window/with_display.sh), run as user 65534 from the script's own entry into its namespace,
# past the dependencies and the build (the build folder is root's, and they are the same for every
# user).
#
#   try_install_normal_user.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
top=$1
build=$2
source "$(dirname "$0")/road_input.sh"
as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root to run the road as another user (setpriv)" >&2
  exit 77
fi
if ! "${as_user[@]}" unshare --user --map-root-user --net --mount true 2>/dev/null; then
  echo "SKIP: a normal user cannot make user namespaces on this machine" >&2
  exit 77
fi
work=$(mktemp -d /tmp/norla-user-XXXXXX)
chmod 755 "$work"
trap end_road EXIT

# What the script's first part would run next, as the normal user.
setsid "${as_user[@]}" env HOME="$work" NORLA_BUILD_DIR="$build" \
  unshare --user --map-root-user --net --mount \
  bash "$top/scripts/try-install.sh" --inside --audience everyone > "$work/out" 2>&1 &
road=$!

setup=$(window_named '^Norla Launcher Setup$' 60) || true
[ -n "$setup" ] || give_up "no setup window"
sleep 0.6  # past the fade-in
press 50 384.5   # "I agree…"
press 275 514    # Install
home=$(scratch_of "$work/out")/home
record=$home/.local/share/Norla/install.json
check "the installation is recorded" wait_for_file "$record" 30
check "the launcher is in the default folder, the user's own" \
  test "$(stat -c %u "$home/.local/share/Norla/launcher/norla" 2>/dev/null)" = 65534
close_and_wait
check "the road ends with status 0 (it ended with $status)" test "$status" -eq 0
check "the release was downloaded" grep -q "GET /downloads/releases/" "$work/out"
[ $fail -eq 0 ] || cat "$work/out" >&2
exit $fail
