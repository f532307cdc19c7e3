#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole suite. Starts a virtual display
# and a D-Bus session for the tests that need them and stops both afterwards; the network tests make
# their own private network namespaces. Exits non-zero when any test fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${NORLA_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"

display_pid=
cleanup() { [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    display_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    break
  done
fi
cd "$build"
# The session bus gets an unlocked gnome-keyring of its own, in a scratch home, so a test that reaches
# the Secret Service on this bus finds it ready instead of a keyring that tries to prompt. Tests that
# check the keyring itself start their own sessions.
keyring_home=$(mktemp -d /tmp/norla-ci-keyring-XXXXXX)
trap 'cleanup; rm -rf "$keyring_home"' EXIT
KEYRING_HOME=$keyring_home dbus-run-session -- sh "$top/tests/support/with_unlocked_keyring.sh" \
  ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
