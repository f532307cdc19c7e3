#!/bin/sh
# Runs a sign-in test program inside a D-Bus session of its own, with HOME in a fresh temporary
# folder, so no real keyring and no real home are ever touched. The session starts no service the
# machine has installed (no_services.conf): on a desktop machine the standard session configuration
# would start the desktop's own file-chooser portal or keyring on the first call to them.
#   keyring_session.sh unlocked <program>    gnome-keyring's Secret Service, unlocked with a throwaway password
#   keyring_session.sh no_service <program>  a session bus on which nothing offers the Secret Service
#   keyring_session.sh no_bus <program>      no session bus at all
set -eu
mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/norla-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/home/.local/share"
unset GNOME_KEYRING_CONTROL
status=0
case $mode in
unlocked)
  dbus-run-session --config-file="$here/no_services.conf" -- \
    sh "$here/../support/with_unlocked_keyring.sh" "$@" --gtest_filter='-no_secret_service.*' ||
    status=$?
  ;;
no_service)
  dbus-run-session --config-file="$here/no_services.conf" -- "$@" --gtest_filter='no_secret_service.*' || status=$?
  ;;
no_bus)
  DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-such-bus" "$@" --gtest_filter='no_secret_service.*' || status=$?
  ;;
*)
  echo "unknown mode $mode" >&2
  status=2
  ;;
esac
exit $status
