#!/usr/bin/env bash
# try-install.sh when one of the fake service's addresses is already taken: it must name that address
# and stop at once, not wait for a fake that never gets ready and end in a traceback. Runs inside
# tests/support/net/netns.sh, so the address is ours alone.
#
#   try_install_busy_address.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
top=$1
build=$2
work=$(mktemp -d /tmp/norla-busy-XXXXXX)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT

# The second of the two service addresses, so the message must name the one that is really taken.
python3 -c '
import socket, time
s = socket.socket()
s.bind(("127.0.20.2", 443))
s.listen(1)
print("ready", flush=True)
time.sleep(600)' > "$work/holder.out" &
holder=$!
for _ in $(seq 100); do grep -q ready "$work/holder.out" && break; sleep 0.1; done
grep -q ready "$work/holder.out" || { echo "FAIL: could not take 127.0.20.2:443 first" >&2; exit 1; }

fail=0
started=$(date +%s%N)
status=0
output=$(NORLA_BUILD_DIR=$build bash "$top/scripts/try-install.sh" --audience everyone 2>&1) || status=$?
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
printf '%s\n' "$output"

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; fail=1; fi
}
check "the script fails (status $status)" test "$status" -ne 0
check "it names the busy address" grep -qF "127.0.20.2:443 is already in use" <<<"$output"
check "no Python traceback" bash -c '! grep -q Traceback <<<"$1"' _ "$output"
check "the setup program was not started" bash -c '! grep -q "fake service ready" <<<"$1"' _ "$output"
# Well under the ten seconds the script would wait for a ready line.
check "it stops at once (${elapsed_ms} ms)" test "$elapsed_ms" -lt 8000
exit $fail
