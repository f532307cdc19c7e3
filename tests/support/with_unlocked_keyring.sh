#!/bin/sh
# Runs a command on the current D-Bus session bus beside gnome-keyring's Secret Service, unlocked with
# a throwaway password, and stops the keyring afterwards. gnome-keyring creates and unlocks a login
# keyring (the default collection) from the password on its input; without that it would try to
# prompt and every store would fail. The daemon stays in the foreground as a child of this shell, so
# it is stopped and reaped when the command ends. It claims its bus name a moment after it starts;
# wait for that, so that the bus does not start a second daemon on the first request.
#   with_unlocked_keyring.sh COMMAND [ARGUMENTS...]
# The keyring files go below $HOME, or below $KEYRING_HOME when that is set (then the command keeps
# its own HOME and runtime folder).
if [ -n "${KEYRING_HOME:-}" ]; then
  mkdir -p "$KEYRING_HOME/run" && chmod 700 "$KEYRING_HOME/run"
  printf PASS | HOME="$KEYRING_HOME" XDG_RUNTIME_DIR="$KEYRING_HOME/run" XDG_DATA_HOME="$KEYRING_HOME/data" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
else
  printf PASS | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
fi
daemon=$!
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  sleep 0.1
done
unset KEYRING_HOME
status=0
"$@" || status=$?
kill "$daemon" 2>/dev/null
wait "$daemon" 2>/dev/null
exit $status
