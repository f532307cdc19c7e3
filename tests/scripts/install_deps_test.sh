#!/usr/bin/env bash
# install-deps.sh against stand-ins for dpkg-query, apt-get and sudo that note how they were called:
# a machine that has every package starts without apt-get and without a password prompt, as root and
# as a normal user; a missing package (never installed, or removed with its configuration kept) is
# installed alone, after the package lists; without root or sudo, or when the lists cannot be
# refreshed, it says so and installs nothing. Root runs the normal user's cases through setpriv.
#
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
top=$1
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "SKIP: the cases of a normal user need root and setpriv" >&2
  exit 77
fi
work=$(mktemp -d /tmp/norla-deps-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# The stand-ins. dpkg-query reports every package installed except those named in $work/missing
# (unknown to it) and $work/removed (configuration files left); the others note their arguments.
mkdir "$work/bin" "$work/tools"
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/bash
shift 2   # -W -f=FORMAT
status=0
for p in "$@"; do
  if grep -qxF "$p" "$STUB_DIR/missing"; then echo "dpkg-query: no packages found matching $p" >&2; status=1
  elif grep -qxF "$p" "$STUB_DIR/removed"; then echo "$p deinstall ok config-files"
  else echo "$p install ok installed"; fi
done
exit $status
STUB
cat > "$work/bin/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $* (as $(id -u), DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})" >> "$STUB_DIR/calls"
[ "$1" != update ] || [ ! -e "$STUB_DIR/update-fails" ]
STUB
cat > "$work/bin/sudo" <<'STUB'
#!/bin/bash
echo "sudo" >> "$STUB_DIR/calls"
# Like sudo: the caller's environment does not come along.
exec env -i PATH="$PATH" STUB_DIR="$STUB_DIR" "$@"
STUB
chmod 755 "$work/bin/"*
# Only these commands are on PATH besides the stand-ins, so a case without sudo has none.
for tool in id env grep; do ln -s "$(command -v "$tool")" "$work/tools/$tool"; done
ln -s "$work/bin/dpkg-query" "$work/bin/apt-get" "$work/tools/"

fail=0
# Each case: user | sudo on PATH | missing | removed | package lists | exit status | the stand-ins'
# calls, one field each | what the output holds (nothing at all when empty).
as_user="as 65534, DEBIAN_FRONTEND=noninteractive"
as_root="as 0, DEBIAN_FRONTEND=noninteractive"
cases=(
  "root|-||||0||"
  "user|sudo||||0||"
  "user|-||||0||"
  "root|-|weston|acl||0|apt-get update -qq ($as_root)|apt-get install -y --no-install-recommends weston acl ($as_root)|installing weston acl"
  "user|sudo|zenity|||0|sudo|apt-get update -qq ($as_user)|sudo|apt-get install -y --no-install-recommends zenity ($as_user)|installing zenity"
  "user|-|zenity|||1||needs root (or sudo): zenity"
  "root|-|weston||fails|1|apt-get update -qq ($as_root)|apt-get update failed"
)
for row in "${cases[@]}"; do
  IFS='|' read -r -a f <<<"$row"
  user=${f[0]} sudo=${f[1]} missing=${f[2]} removed=${f[3]} lists=${f[4]} expected=${f[5]}
  n=${#f[@]}
  wanted_output=${f[n-1]}
  wanted_calls=$(printf '%s\n' "${f[@]:6:n-7}")
  : > "$work/calls"
  chmod 666 "$work/calls"
  printf '%s\n' $missing > "$work/missing"
  printf '%s\n' $removed > "$work/removed"
  rm -f "$work/update-fails" "$work/tools/sudo"
  [ "$lists" = fails ] && touch "$work/update-fails"
  [ "$sudo" = sudo ] && ln -s "$work/bin/sudo" "$work/tools/sudo"
  run=(env -i PATH="$work/tools" STUB_DIR="$work" "$BASH" "$top/scripts/install-deps.sh")
  [ "$user" = user ] && run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${run[@]}")

  status=0
  output=$("${run[@]}" 2>&1) || status=$?
  calls=$(cat "$work/calls")
  if [ "$status" != "$expected" ]; then echo "FAIL [$row]: status $status, expected $expected: $output" >&2; fail=1; fi
  if [ "$calls" != "$wanted_calls" ]; then
    echo "FAIL [$row]: the calls were:" >&2; printf '%s\n' "$calls" >&2; fail=1
  fi
  if [ -n "$wanted_output" ] && ! grep -qF "$wanted_output" <<<"$output"; then
    echo "FAIL [$row]: the output lacks \"$wanted_output\": $output" >&2; fail=1
  fi
  if [ -z "$wanted_output" ] && [ -n "$output" ]; then
    echo "FAIL [$row]: said \"$output\" with nothing to install" >&2; fail=1
  fi
  echo "checked: $row"
done
exit $fail
